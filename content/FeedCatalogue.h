#pragma once

#include "content/Catalogue.h"
#include "content/PodcastFeed.h"

#include <string>

namespace kb {

// A podcast feed as a catalogue: its episodes as articles, newest first, under a branch for
// each year they came out in (one "—" branch for those without a date).
Catalogue feedCatalogue(const PodcastFeed& feed);

// An episode's article id: its feed id hashed to a plain name (16 hex digits), which a path
// and the state file can hold whatever the feed put in its guid.
std::string episodeArticleId(const PodcastEpisode& episode);

} // namespace kb
