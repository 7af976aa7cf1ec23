#include "ui/FeedStore.h"

#include "content/FeedCatalogue.h"

namespace kb {

std::shared_ptr<const FeedStore::Reading> FeedStore::read(PodcastFeed feed) {
    auto reading = std::make_shared<Reading>();
    reading->catalogue = std::make_shared<Catalogue>(feedCatalogue(feed));
    for (std::size_t i = 0; i < feed.episodes.size(); ++i)
        reading->byArticleId.emplace(episodeArticleId(feed.episodes[i]), i);
    reading->feed = std::make_shared<PodcastFeed>(std::move(feed));
    return reading;
}

std::shared_ptr<const PodcastFeed> FeedStore::feed(const QString& sourceKey) const {
    const auto reading = m_feeds.value(sourceKey);
    return reading ? reading->feed : nullptr;
}

const PodcastEpisode* FeedStore::episode(const QString& sourceKey, const std::string& articleId) const {
    const auto reading = m_feeds.value(sourceKey);
    if (!reading)
        return nullptr;
    const auto found = reading->byArticleId.find(articleId);
    return found == reading->byArticleId.end() ? nullptr : &reading->feed->episodes[found->second];
}

} // namespace kb
