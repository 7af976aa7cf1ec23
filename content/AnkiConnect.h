#pragma once

#include "content/HttpClient.h"
#include "content/SentenceCard.h"

#include <array>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// A client of the AnkiConnect add-on's JSON API (version 6): each call POSTs
// {"action", "version": 6, "params"} and, when one is set, the API key as "key"; it reads
// {"result", "error"}. Calls block, so the client lives on a worker thread; a stop request on
// its token ends a running call as an HttpError that is cancelled(). Requests always go
// straight to the address, whatever proxy is set up: Anki listens on this machine. Failures
// are ContentError:
//   AnkiNotListening   nothing listens at the address (Anki is closed or lacks the add-on)
//   AnkiUnreachable    the connection failed otherwise (time-out, reset)
//   NotAnkiConnect     the answer is not AnkiConnect's: a non-2xx status, not JSON, wrong shape
//   a kind of its own  for each refusal the add-on words in a known way (no such deck or note
//                      type, an empty or duplicate note, a wrong key, no profile open, an
//                      action it does not know); the note's sentence is the detail of those
//                      about a note
//   AnkiRefused        any other refusal; detail is Anki's text
// and CardClipUnreadable when a clip cannot be read.
class AnkiConnect {
public:
    static constexpr std::string_view kDefaultAddress = "http://127.0.0.1:8765";
    static constexpr int kApiVersion = 6;

    // key: the API key AnkiConnect was set up with, or "" for none. AnkiConnect compares it
    // with its own, so one sent to an add-on that wants none is refused too.
    explicit AnkiConnect(std::string address = std::string(kDefaultAddress), std::stop_token stop = {},
                         std::string key = {});

    const std::string& address() const { return address_; }

    int version();
    std::vector<std::string> deckNames();
    std::vector<std::string> modelNames();
    std::vector<std::string> modelFieldNames(std::string_view modelName);
    // Creates deck (and the decks above it) unless Anki has it; true when it was created.
    bool ensureDeck(std::string_view deck);
    // Creates SentenceNoteType (the fields, card and styling a package brings) unless Anki has a
    // note type of that name; true when it was created.
    bool ensureNoteType();
    // Adds card as a note of noteType in deck, sending its clip along; Anki's note id. The deck
    // and note type must be there (ensureDeck, ensureNoteType). Duplicates in the deck are
    // refused (AnkiDuplicateNote). See fieldPlaces for the fields.
    std::int64_t addNote(std::string_view deck, std::string_view noteType, const SentenceCard& card);

    // Where each of the card's fields (in kSentenceFieldNames' order) goes in a note type with
    // targetFields; empty when it goes nowhere. Our own note type's fields match by name.
    // Another note type's fields match by name, case-insensitively, also under other usual
    // names: Text as Sentence, Front, Expression or Question; Audio as Sound; Translation as
    // Meaning, Back or Answer. Fields still without a place then take the note type's unused
    // fields in order, except Audio: its sound then goes into the field Text went to, so that
    // it plays where the sentence is asked.
    using FieldPlaces = std::array<std::string, kSentenceFieldNames.size()>;
    static FieldPlaces fieldPlaces(const std::vector<std::string>& targetFields);

    // Clips above this are not sent: a sentence's clip is far smaller.
    static constexpr std::uint64_t kMaxClipBytes = 32ull * 1024 * 1024;
    // Answers are lists of names or a number.
    static constexpr std::uint64_t kMaxAnswerBytes = 4ull * 1024 * 1024;

private:
    // The result of one action, as JSON text; throws for anything but a result. A refusal
    // about a note names sentence when there is one.
    std::string call(std::string_view action, const std::string& paramsJson,
                     const std::string* sentence = nullptr);
    std::vector<std::string> stringList(std::string_view action, const std::string& paramsJson);

    std::string address_;
    std::string key_;
    HttpClient http_;
};

} // namespace kb
