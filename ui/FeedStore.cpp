/*
 * Keeps parsed podcast feeds as shared, read-only Readings: read() builds one from a parsed feed,
 * keep() stores a fetched body with a ".origin" file beside it, and readKept() reads both back
 * into a new Reading. feed() and episode() look a source key up in m_feeds, and episode() also
 * uses each Reading's index from article id to the episode's position.
 */
#include "ui/FeedStore.h"

#include "content/AtomicFileWriter.h"
#include "content/FeedCatalogue.h"
#include "content/TextLines.h"

#include <filesystem>

namespace kb {

std::shared_ptr<const FeedStore::Reading> FeedStore::read(PodcastFeed feed) {
    auto reading = std::make_shared<Reading>();
    // The catalogue and the id index are built before the feed is moved into the Reading, since
    // the moved-from feed cannot be read after that.
    reading->catalogue = std::make_shared<Catalogue>(feedCatalogue(feed));
    for (std::size_t i = 0; i < feed.episodes.size(); ++i)
        reading->byArticleId.emplace(episodeArticleId(feed.episodes[i]), i);
    reading->feed = std::make_shared<PodcastFeed>(std::move(feed));
    return reading;
}

namespace {

// Beside "KEY.xml": "KEY.origin", the address that answered and HTTP's charset, a line each.
std::filesystem::path originFile(std::filesystem::path keptFile) {
    // keptFile is taken by value, so only the copy changes: "KEY.xml" gives "KEY.origin".
    return keptFile.replace_extension(".origin");
}

} // namespace

void FeedStore::keep(const PathBelow& keptFile, const FetchedBody& body) {
    // The origin is written before the bytes; each write is atomic on its own, but the two are not
    // one step together.
    writeFileAtomically(PathBelow(keptFile.folder, originFile(keptFile.path)),
                        body.address + '\n' + body.charset + '\n');
    writeFileAtomically(keptFile, body.bytes);
}

std::shared_ptr<const FeedStore::Reading> FeedStore::readKept(const std::string& keptFile) {
    FeedOrigin origin;
    // A copy kept before origins were: its bytes were stored as UTF-8 and its address is the
    // subscription's, which the caller reads again soon.
    if (std::filesystem::is_regular_file(originFile(keptFile))) {
        const std::string lines = readFileBytes(originFile(keptFile));
        // For "A\nB\n" end is 1 and the charset is the one character "B". With no second newline
        // the charset runs to the end of the text; with no newline at all the whole text is the
        // address and the charset stays empty.
        const std::size_t end = lines.find('\n');
        origin.address = lines.substr(0, end);
        if (end != std::string::npos)
            origin.charset = lines.substr(end + 1, lines.find('\n', end + 1) - end - 1);
    }
    // With no origin file, the feed is read with an empty origin.
    return read(readPodcastFeed(readFileBytes(keptFile), origin));
}

std::shared_ptr<const PodcastFeed> FeedStore::feed(const QString& sourceKey) const {
    const auto reading = m_feeds.value(sourceKey);
    // An unknown key gives an empty pointer here, so the result is nullptr.
    return reading ? reading->feed : nullptr;
}

const PodcastEpisode* FeedStore::episode(const QString& sourceKey, const std::string& articleId) const {
    const auto reading = m_feeds.value(sourceKey);
    if (!reading)
        return nullptr;
    const auto found = reading->byArticleId.find(articleId);
    // The pointer points into a feed held by the Reading in m_feeds; it stays valid only while
    // m_feeds still holds that Reading.
    return found == reading->byArticleId.end() ? nullptr : &reading->feed->episodes[found->second];
}

} // namespace kb
