#include "ui/FeedStore.h"

#include "content/FeedCatalogue.h"

namespace kb {

void FeedStore::set(const QString& sourceKey, std::shared_ptr<const PodcastFeed> feed) {
    Entry entry{std::move(feed), {}};
    for (std::size_t i = 0; i < entry.feed->episodes.size(); ++i)
        entry.byArticleId.emplace(episodeArticleId(entry.feed->episodes[i]), i);
    m_feeds.insert(sourceKey, std::move(entry));
}

const PodcastEpisode* FeedStore::episode(const QString& sourceKey, const std::string& articleId) const {
    const auto entry = m_feeds.constFind(sourceKey);
    if (entry == m_feeds.constEnd())
        return nullptr;
    const auto found = entry->byArticleId.find(articleId);
    return found == entry->byArticleId.end() ? nullptr : &entry->feed->episodes[found->second];
}

} // namespace kb
