#pragma once

#include "content/Catalogue.h"
#include "content/Fetch.h"
#include "content/PodcastFeed.h"

#include <QHash>
#include <QString>

#include <memory>
#include <unordered_map>

namespace kb {

// The podcast feeds as last read, by their source's key: the catalogue shows their episodes,
// and an episode opens from here (its show notes, audio and transcripts).
class FeedStore {
public:
    // A feed with what the window needs of it worked out: its catalogue and its episodes by
    // article id. Made off the window's thread: a feed may hold thousands of episodes.
    struct Reading {
        std::shared_ptr<const PodcastFeed> feed;
        std::shared_ptr<const Catalogue> catalogue;
        std::unordered_map<std::string, std::size_t> byArticleId;
    };
    static std::shared_ptr<const Reading> read(PodcastFeed feed);

    // A feed is kept as its bytes came (keptFile), and where they came from beside them, so
    // that the kept copy reads as the fetched one did.
    static void keep(const PathBelow& keptFile, const FetchedBody& body);
    // The kept copy at keptFile, read; throws as readPodcastFeed does, or when there is none.
    static std::shared_ptr<const Reading> readKept(const std::string& keptFile);

    void set(const QString& sourceKey, std::shared_ptr<const Reading> reading) {
        m_feeds.insert(sourceKey, std::move(reading));
    }
    void remove(const QString& sourceKey) { m_feeds.remove(sourceKey); }
    std::shared_ptr<const PodcastFeed> feed(const QString& sourceKey) const;
    // The episode with this article id (see episodeArticleId), or null.
    const PodcastEpisode* episode(const QString& sourceKey, const std::string& articleId) const;

private:
    QHash<QString, std::shared_ptr<const Reading>> m_feeds;
};

} // namespace kb
