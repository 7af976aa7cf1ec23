#pragma once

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
    void set(const QString& sourceKey, std::shared_ptr<const PodcastFeed> feed);
    void remove(const QString& sourceKey) { m_feeds.remove(sourceKey); }
    std::shared_ptr<const PodcastFeed> feed(const QString& sourceKey) const { return m_feeds.value(sourceKey).feed; }
    // The episode with this article id (see episodeArticleId), or null.
    const PodcastEpisode* episode(const QString& sourceKey, const std::string& articleId) const;

private:
    struct Entry {
        std::shared_ptr<const PodcastFeed> feed;
        std::unordered_map<std::string, std::size_t> byArticleId;
    };
    QHash<QString, Entry> m_feeds;
};

} // namespace kb
