#pragma once

#include "content/SafePath.h"
#include "content/SentenceCard.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Writes sentence cards as an Anki package (.apkg) that Anki imports as it is: a zip holding a
// legacy collection.anki2 (schema 11), the "media" map {"0": "name.mp3", ...} and the clips
// named "0", "1", ... All cards go into one deck, with the SentenceNoteType.
//
// Ids are derived, not drawn: a note's id and guid come from its noteKey and the deck's id from
// its name, so importing the same sentences again updates the notes Anki has instead of adding
// copies. Sentences that share a noteKey become one note (the first); a clip name used twice is
// packed once (the first file).
class AnkiPackage {
public:
    // Cards done of all cards; called on the writing thread.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    // deckName: the deck the cards go to; "::" separates a subdeck from its parent. Throws
    // ContentError (BadDeckName) for an empty part or a control character.
    explicit AnkiPackage(std::string_view deckName);

    const std::string& deckName() const { return deckName_; }

    // Writes the package to target atomically (a temporary file beside it, synced, renamed into
    // place). Every clip is checked first: one that is missing or unreadable is a ContentError
    // (CardClipUnreadable) naming the sentence, and nothing is written. A stop request ends the
    // work early and returns false, leaving target as it was. Other failures are ContentError.
    bool write(const PathBelow& target, const std::vector<SentenceCard>& cards, std::stop_token stop = {},
               const Progress& progress = {}) const;

    static std::int64_t noteIdFor(std::string_view noteKey);
    static std::string guidFor(std::string_view noteKey);
    static std::int64_t deckIdFor(std::string_view deckName);

    static constexpr std::string_view kCollectionEntry = "collection.anki2";
    static constexpr std::string_view kMediaEntry = "media";

private:
    std::string deckName_;
};

} // namespace kb
