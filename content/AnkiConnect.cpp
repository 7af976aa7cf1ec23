/*
 * Talks to the AnkiConnect add-on over HTTP and turns a SentenceCard into an Anki note. Every
 * action goes through call. call wraps the parameters in a request, posts it, checks the reply's
 * shape and turns transport failures and the add-on's error texts into ContentError kinds.
 * stringList and the typed methods then check the JSON type of the result. addNote maps the card's
 * fields onto the target note type with fieldPlaces, reads the clip from disk and sends it
 * base64-encoded for the add-on to store.
 */
#include "content/AnkiConnect.h"

#include "content/ContentError.h"
#include "content/HttpError.h"
#include "content/MemorySink.h"
#include "content/SentenceNoteType.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace kb {

using nlohmann::json;

namespace {

constexpr std::string_view kJsonType = "application/json";
// EVP_EncodeBlock turns each 3 input bytes into 4 characters, and base64Of sizes its buffer from
// these two numbers.
constexpr int kBase64GroupBytes = 3;
constexpr int kBase64GroupChars = 4;

// Other names our fields go by in note types learners already have.
const std::array<std::vector<std::string_view>, kSentenceFieldNames.size()> kFieldAliases = {{
    {"text", "sentence", "front", "expression", "question"},
    {"audio", "sound"},
    {"translation", "meaning", "back", "answer"},
    {"source"},
    {"dictation"},
}};

// Folds only A to Z, so "Front" matches "front" but any other byte must be equal exactly.
bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// A text shorter than start never matches.
bool startsWithLetters(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && sameLetters(text.substr(0, start.size()), start);
}

// The refusals AnkiConnect words in a known way, by how its text starts; what follows the
// start is the name it is about.
struct KnownRefusal {
    std::string_view start;
    ContentError::Kind kind;
};
// Tried in this order, and the first start that matches wins; the text is compared without regard
// to case.
const KnownRefusal kKnownRefusals[] = {
    {"deck was not found: ", ContentError::Kind::AnkiDeckMissing},
    {"model was not found: ", ContentError::Kind::AnkiNoteTypeMissing},
    {"cannot create note because it is empty", ContentError::Kind::AnkiEmptyNote},
    {"cannot create note because it is a duplicate", ContentError::Kind::AnkiDuplicateNote},
    {"the field values you have provided would make an empty question", ContentError::Kind::AnkiEmptyCards},
    {"valid api key must be provided", ContentError::Kind::AnkiKeyRefused},
    {"collection is not available", ContentError::Kind::AnkiCollectionClosed},
    {"unsupported action", ContentError::Kind::AnkiActionUnsupported},
};

// A text that matches no start becomes AnkiRefused carrying the whole text.
ContentError refusal(const std::string& text, std::string_view action, const std::string* sentence) {
    using Kind = ContentError::Kind;
    for (const KnownRefusal& known : kKnownRefusals) {
        if (!startsWithLetters(text, known.start))
            continue;
        switch (known.kind) {
        case Kind::AnkiDeckMissing:
        case Kind::AnkiNoteTypeMissing:
            // Example: "deck was not found: Spanish" gives AnkiDeckMissing with detail "Spanish".
            return ContentError::withDetail(known.kind, text.substr(known.start.size()));
        case Kind::AnkiEmptyNote:
        case Kind::AnkiDuplicateNote:
        case Kind::AnkiEmptyCards:
            // The detail is the note's sentence, or empty when the caller passed none.
            return ContentError::withDetail(known.kind, sentence ? *sentence : std::string());
        case Kind::AnkiActionUnsupported:
            return ContentError::withDetail(known.kind, std::string(action));
        default:
            return ContentError::withDetail(known.kind, {});
        }
    }
    return ContentError::withDetail(Kind::AnkiRefused, text);
}

// Compact JSON. Invalid UTF-8 in a string is replaced instead of throwing, so a bad byte in a
// card's text does not abort the request.
std::string dumped(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string base64Of(std::string_view bytes) {
    // This allows 4 characters for each started 3-byte group plus the NUL that EVP_EncodeBlock
    // writes. For example, 4 bytes take 2 groups: 8 characters, or 9 with the NUL.
    std::string out(
        std::size_t(kBase64GroupChars) * ((bytes.size() + kBase64GroupBytes - 1) / kBase64GroupBytes) + 1,
        '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    // The returned length excludes the NUL, so resizing drops it.
    out.resize(std::size_t(length));
    return out;
}

// The clip's bytes; a missing, unreadable or oversized one names the sentence.
std::string readClip(const SentenceCard& card) {
    const auto unreadable = [&](int systemError) {
        return ContentError::cardClipUnreadable(card.clipPath, systemError, fieldPlainText(card.text));
    };
    // The "e" mode flag opens the file close-on-exec on glibc. The unique_ptr closes the file on
    // every way out, throws included.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(card.clipPath.c_str(), "rbe"),
                                                         &std::fclose);
    if (!file)
        throw unreadable(errno);
    std::string bytes;
    char block[65536];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file.get());
        bytes.append(block, got);
        // The size is checked after each block, so reading stops within one block of passing
        // kMaxClipBytes instead of loading the whole file.
        if (bytes.size() > AnkiConnect::kMaxClipBytes)
            throw unreadable(EFBIG);
        // A short read means end of file or an error, and ferror tells the two apart. EIO is
        // reported when errno is 0.
        if (got < sizeof block) {
            if (std::ferror(file.get()))
                throw unreadable(errno != 0 ? errno : EIO);
            return bytes;
        }
    }
}

ContentError notAnkiConnect(const std::string& why) {
    return ContentError::withDetail(ContentError::Kind::NotAnkiConnect, why);
}

} // namespace

// The options are smallFetches with the stop token moved in. The key is kept as given and sent
// only when not empty.
AnkiConnect::AnkiConnect(std::string address, std::stop_token stop, std::string key)
    : address_(std::move(address))
    , key_(std::move(key))
    , http_([&] {
        // No proxy chooser: requests go straight to Anki, whatever the proxy settings say.
        HttpClientOptions options = HttpClientOptions::smallFetches();
        options.stopToken = std::move(stop);
        return options;
    }()) {}

std::string AnkiConnect::call(std::string_view action, const std::string& paramsJson,
                              const std::string* sentence) {
    // paramsJson is parsed back so that params goes in as a JSON object, not as a quoted string.
    json request = {{"action", action}, {"version", kApiVersion}, {"params", json::parse(paramsJson)}};
    if (!key_.empty())
        request["key"] = key_;
    MemorySink answer(kMaxAnswerBytes);
    try {
        http_.post(address_, kJsonType, dumped(request), answer);
    } catch (const HttpError& e) {
        // A stop request passes through unchanged so the caller sees cancelled(). Of the other
        // failures, an HTTP status means something other than AnkiConnect answered. A refused
        // connection means nothing listens at the address. Any other failure keeps the transport's
        // text.
        if (e.cancelled())
            throw;
        if (e.kind() == HttpError::Kind::Status)
            throw notAnkiConnect(e.what());
        if (e.systemError() == ECONNREFUSED)
            throw ContentError::withDetail(ContentError::Kind::AnkiNotListening, address_);
        throw ContentError::withDetail(ContentError::Kind::AnkiUnreachable, e.what());
    }
    // Passing false makes the parse return a discarded value instead of throwing, so an answer
    // that is not JSON becomes NotAnkiConnect.
    const json reply = json::parse(answer.bytes(), nullptr, false);
    if (reply.is_discarded())
        throw notAnkiConnect("the answer is not JSON");
    if (!reply.is_object() || !reply.contains("result") || !reply.contains("error"))
        throw notAnkiConnect("the answer has no \"result\" and \"error\"");
    // A text error is the add-on refusing and null means success; any other error value is not the
    // add-on's shape. The result goes back to the caller as JSON text to parse again.
    const json& error = reply["error"];
    if (error.is_string())
        throw refusal(error.get<std::string>(), action, sentence);
    if (!error.is_null())
        throw notAnkiConnect("its \"error\" is not a text");
    return dumped(reply["result"]);
}

// One item that is not a text fails the whole list instead of being skipped.
std::vector<std::string> AnkiConnect::stringList(std::string_view action, const std::string& paramsJson) {
    const json result = json::parse(call(action, paramsJson));
    std::vector<std::string> out;
    if (!result.is_array())
        throw notAnkiConnect(std::string(action) + " did not give a list");
    for (const json& item : result) {
        if (!item.is_string())
            throw notAnkiConnect(std::string(action) + " did not give a list of names");
        out.push_back(item.get<std::string>());
    }
    return out;
}

int AnkiConnect::version() {
    const json result = json::parse(call("version", "{}"));
    // Only an integer counts; a version sent as text or with a fraction is refused.
    if (!result.is_number_integer())
        throw notAnkiConnect("version did not give a number");
    return result.get<int>();
}

std::vector<std::string> AnkiConnect::deckNames() {
    return stringList("deckNames", "{}");
}

std::vector<std::string> AnkiConnect::modelNames() {
    return stringList("modelNames", "{}");
}

std::vector<std::string> AnkiConnect::modelFieldNames(std::string_view modelName) {
    return stringList("modelFieldNames", dumped({{"modelName", modelName}}));
}

// The name is compared exactly, case included, with the names Anki lists; createDeck is sent only
// when there is no match.
bool AnkiConnect::ensureDeck(std::string_view deck) {
    const std::vector<std::string> names = deckNames();
    if (std::find(names.begin(), names.end(), deck) != names.end())
        return false;
    // Anki makes the decks above it too, and keeps a deck that is there already.
    call("createDeck", dumped({{"deck", deck}}));
    return true;
}

// Only the name is checked, so an existing note type of that name is kept whatever its fields are.
bool AnkiConnect::ensureNoteType() {
    const std::vector<std::string> names = modelNames();
    if (std::find(names.begin(), names.end(), SentenceNoteType::kName) != names.end())
        return false;
    // A single card template; the fields are sent in kSentenceFieldNames' order.
    const json card = {{"Name", SentenceNoteType::kCardName},
                       {"Front", SentenceNoteType::kFront},
                       {"Back", SentenceNoteType::kBack}};
    const json params = {{"modelName", SentenceNoteType::kName},
                         {"inOrderFields", kSentenceFieldNames},
                         {"css", SentenceNoteType::kCss},
                         {"isCloze", false},
                         {"cardTemplates", json::array({card})}};
    call("createModel", dumped(params));
    return true;
}

// Example with target fields Front, Back, Notes. The first pass gives Text Front and Translation
// Back by alias. The second pass gives Source the leftover Notes; Dictation then finds no free
// field, and Audio shares Front with Text.
AnkiConnect::FieldPlaces AnkiConnect::fieldPlaces(const std::vector<std::string>& targetFields) {
    FieldPlaces places;
    std::vector<bool> used(targetFields.size(), false);
    for (std::size_t own = 0; own < places.size(); ++own) {
        // The loop stops at the first match, and a used target field cannot be claimed again, so
        // no target field receives two of the card's fields.
        for (std::size_t t = 0; t < targetFields.size() && places[own].empty(); ++t) {
            if (used[t])
                continue;
            // An exact name counts even when it is not among the aliases.
            const bool exact = targetFields[t] == kSentenceFieldNames[own];
            const bool alias =
                std::any_of(kFieldAliases[own].begin(), kFieldAliases[own].end(),
                            [&](std::string_view name) { return sameLetters(targetFields[t], name); });
            if (exact || alias) {
                places[own] = targetFields[t];
                used[t] = true;
            }
        }
    }
    const std::size_t audio = std::size_t(SentenceField::Audio);
    for (std::size_t own = 0; own < places.size(); ++own) {
        if (!places[own].empty() || own == audio)
            continue;
        const auto free = std::find(used.begin(), used.end(), false);
        // Once every target field is taken, the remaining fields of the card stay without a place.
        if (free == used.end())
            break;
        *free = true;
        places[own] = targetFields[std::size_t(free - used.begin())];
    }
    // If Text found no field either, Audio stays empty and the clip goes into no field.
    if (places[audio].empty())
        places[audio] = places[std::size_t(SentenceField::Text)];
    return places;
}

std::int64_t AnkiConnect::addNote(std::string_view deck, std::string_view noteType,
                                  const SentenceCard& card) {
    const SentenceFields values = sentenceCardFields(card);
    // The note type's fields are read from Anki on every call, so the mapping follows its current
    // fields. The clip is read before addNote is sent.
    const FieldPlaces places = fieldPlaces(modelFieldNames(noteType));
    const std::string clip = readClip(card);

    json fields = json::object();
    for (std::size_t own = 0; own < places.size(); ++own) {
        if (places[own].empty())
            continue;
        // The sound tag is AnkiConnect's to add, once it has stored the clip.
        const bool isAudio = own == std::size_t(SentenceField::Audio);
        // When Audio shares Text's field, Text comes first and writes its value there, and Audio's
        // empty text does not overwrite it.
        json& field = fields[places[own]];
        if (field.is_null())
            field = isAudio ? std::string() : values[own];
    }
    // fields lists where the add-on puts the clip's sound tag; the list stays empty when Audio
    // found no field.
    json audio = {{"data", base64Of(clip)}, {"filename", card.clipName}, {"fields", json::array()}};
    if (const std::string& place = places[std::size_t(SentenceField::Audio)]; !place.empty())
        audio["fields"].push_back(place);
    // allowDuplicate false with scope deck has Anki refuse a note that duplicates one in the same
    // deck, which call reports as AnkiDuplicateNote.
    const json note = {
        {"deckName", deck},      {"modelName", noteType},
        {"fields", fields},      {"options", {{"allowDuplicate", false}, {"duplicateScope", "deck"}}},
        {"tags", json::array()}, {"audio", json::array({audio})}};
    // Passed so that a refusal about this note (empty, duplicate, no cards) names its sentence.
    const std::string sentence = fieldPlainText(card.text);
    const json result = json::parse(call("addNote", dumped({{"note", note}}), &sentence));
    if (!result.is_number_integer())
        throw notAnkiConnect("addNote did not give a note id");
    return result.get<std::int64_t>();
}

} // namespace kb
