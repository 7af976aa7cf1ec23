/*
 * Builds an Anki package from sentence cards in two phases. First, write() checks every distinct
 * card and its clip, derives ids by hashing salted keys, and assembles the settings JSON (decks,
 * note type, deck config) plus the notes and cards in an AnkiCollection. Only then does it open a
 * zip on a reserved temporary file beside the target and add the collection, the media map and the
 * clips. CloseState links libzip's progress and cancel callbacks to the caller's Progress and stop
 * token while zip_close writes. A TempRemover deletes the temporary file on any exit until
 * renameDurably has moved it over the target.
 */
#include "content/AnkiPackage.h"

#include "content/AnkiCollection.h"
#include "content/AtomicFileWriter.h"
#include "content/ContentError.h"
#include "content/SentenceNoteType.h"
#include "content/Sha1.h"
#include "content/TextCodec.h"

#include <cerrno>
#include <cmath>
#include <chrono>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace kb {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Ids Anki makes itself are creation times in milliseconds, and it shows them as such: derived
// ids stay in a span of plausible ones (mid-2017 and the four years after).
constexpr std::int64_t kIdBaseMs = 1'500'000'000'000;
constexpr std::uint64_t kIdSpanMs = std::uint64_t{1} << 37;
constexpr std::int64_t kDefaultDeckId = 1;
constexpr std::int64_t kDefaultDeckConfigId = 1;
constexpr std::string_view kDefaultDeckName = "Default";
constexpr std::string_view kDeckSeparator = "::";
// The digits of Anki's own guids.
constexpr std::string_view kGuidDigits = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                         "!#$%&()*+,-./:;<=>?@[]^_`{|}~";
constexpr std::string_view kNoteIdSalt = "note\x1f";
constexpr std::string_view kCardIdSalt = "card\x1f";
constexpr std::string_view kGuidSalt = "guid\x1f";
constexpr std::string_view kDeckIdSalt = "deck\x1f";
constexpr int kUnsyncedUsn = -1;
constexpr int kStandardNoteType = 0;
constexpr int kFieldFontSize = 20;
constexpr double kProgressPrecision = 0.001;
constexpr int kCollapseTimeSecs = 1200;
constexpr int kSecondsPerDay = 86400;

// SHA-1 of the salt followed by the key, cut to its leading 64 bits; the different salts keep a
// note's id, card id, guid and deck id apart for one key.
std::uint64_t hashOf(std::string_view salt, std::string_view key) {
    return leadingUint64(sha1Of(std::string(salt) + std::string(key)));
}

// Folds the hash into [kIdBaseMs, kIdBaseMs + 2^37): a hash whose remainder mod 2^37 is 5 gives
// 1'500'000'000'005.
std::int64_t idFrom(std::string_view salt, std::string_view key) {
    return kIdBaseMs + static_cast<std::int64_t>(hashOf(salt, key) % kIdSpanMs);
}

// A derived id not taken yet in this package; the next free one on the rare collision, which
// stays the same as long as the cards come in the same order.
std::int64_t freeId(std::int64_t id, std::unordered_set<std::int64_t>& taken) {
    // insert fails while id is already taken; stepping up by one keeps the result deterministic:
    // with 7 and 8 taken, 7 becomes 9.
    while (!taken.insert(id).second)
        ++id;
    return id;
}

// Strips only spaces, not tabs: "  a b " gives "a b", and a text of nothing but spaces gives "".
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The parts of a deck name, trimmed as Anki trims them.
std::vector<std::string> deckParts(std::string_view name) {
    // The detail is repaired UTF-8, so a name that fails the check below can still be shown.
    const auto refuse = [&] {
        return ContentError::withDetail(ContentError::Kind::BadDeckName, repairedUtf8(name));
    };
    if (!isValidUtf8(name))
        throw refuse();
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at each "::"; on the last part end is npos and substr takes the rest. "A :: B" gives
    // A and B, while "A::::B", "::A" or "A::" hold an empty part and are refused.
    for (;;) {
        const std::size_t end = name.find(kDeckSeparator, start);
        const std::string part = trimmed(name.substr(start, end - start));
        if (part.empty())
            throw refuse();
        // Bytes below 0x20 and DEL are refused; bytes of 0x80 and up pass, as they belong to the
        // UTF-8 sequences checked above.
        for (const char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f')
                throw refuse();
        parts.push_back(part);
        if (end == std::string_view::npos)
            return parts;
        start = end + kDeckSeparator.size();
    }
}

// A deck entry with zeroed day counters, pointing at the one deck configuration
// kDefaultDeckConfigId; used for the default deck and for each deck on the path to the target.
json deckJson(std::int64_t id, std::string_view name, std::int64_t nowSecs) {
    const json today = json::array({0, 0});
    return {{"id", id},
            {"mod", nowSecs},
            {"name", name},
            {"usn", kUnsyncedUsn},
            {"lrnToday", today},
            {"revToday", today},
            {"newToday", today},
            {"timeToday", today},
            {"collapsed", false},
            {"browserCollapsed", false},
            {"desc", ""},
            {"dyn", 0},
            {"conf", kDefaultDeckConfigId},
            {"extendNew", 0},
            {"extendRev", 0}};
}

// The note type: one field per name in kSentenceFieldNames, ord being its index, and a single card
// template from SentenceNoteType, sorted by the Text field and placed in deckId.
json noteTypeJson(std::int64_t deckId) {
    json fields = json::array();
    for (std::size_t i = 0; i < kSentenceFieldNames.size(); ++i)
        fields.push_back({{"name", kSentenceFieldNames[i]},
                          {"ord", i},
                          {"sticky", false},
                          {"rtl", false},
                          {"font", "Arial"},
                          {"size", kFieldFontSize},
                          {"media", json::array()}});
    const json card = {{"name", SentenceNoteType::kCardName},
                       {"ord", 0},
                       {"qfmt", SentenceNoteType::kFront},
                       {"afmt", SentenceNoteType::kBack},
                       {"bqfmt", ""},
                       {"bafmt", ""},
                       {"did", nullptr},
                       {"bfont", ""},
                       {"bsize", 0}};
    // The card exists when the Audio field has something: its front shows nothing else.
    const json requirements =
        json::array({json::array({0, "any", json::array({int(SentenceField::Audio)})})});
    return {{"id", SentenceNoteType::kId},
            {"name", SentenceNoteType::kName},
            {"type", kStandardNoteType},
            {"mod", SentenceNoteType::kModifiedSecs},
            {"usn", kUnsyncedUsn},
            {"sortf", int(SentenceField::Text)},
            {"did", deckId},
            {"tmpls", json::array({card})},
            {"flds", fields},
            {"css", SentenceNoteType::kCss},
            {"latexPre", "\\documentclass[12pt]{article}\n\\special{papersize=3in,5in}\n"
                         "\\usepackage[utf8]{inputenc}\n\\usepackage{amssymb,amsmath}\n\\pagestyle{empty}\n"
                         "\\setlength{\\parindent}{0in}\n\\begin{document}\n"},
            {"latexPost", "\\end{document}"},
            {"latexsvg", false},
            {"req", requirements},
            {"tags", json::array()},
            {"vers", json::array()}};
}

// Fixed scheduling options for the one deck configuration every deck refers to; only mod depends
// on the time.
json deckConfigJson(std::int64_t nowSecs) {
    return {
        {"id", kDefaultDeckConfigId},
        {"mod", nowSecs},
        {"name", kDefaultDeckName},
        {"usn", kUnsyncedUsn},
        {"maxTaken", 60},
        {"autoplay", true},
        {"timer", 0},
        {"replayq", true},
        {"dyn", false},
        {"new",
         {{"bury", false},
          {"delays", json::array({1, 10})},
          {"initialFactor", 2500},
          {"ints", json::array({1, 4, 0})},
          {"order", 1},
          {"perDay", 20}}},
        {"rev",
         {{"bury", false},
          {"ease4", 1.3},
          {"ivlFct", 1},
          {"maxIvl", 36500},
          {"perDay", 200},
          {"hardFactor", 1.2}}},
        {"lapse",
         {{"delays", json::array({10})}, {"leechAction", 1}, {"leechFails", 8}, {"minInt", 1}, {"mult", 0}}}};
}

// 0 when path is a regular file that can be opened for reading, else the reason.
int clipProblem(const std::string& path) {
    // Opening rather than stat-ing the path also checks read permission, and fstat then reports on
    // the very file that was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    // A directory gives EISDIR, any other non-regular file such as a device or pipe gives EINVAL,
    // and a failed fstat gives its errno.
    int problem = ::fstat(fd, &st) != 0 ? errno
                  : S_ISDIR(st.st_mode) ? EISDIR
                  : S_ISREG(st.st_mode) ? 0
                                        : EINVAL;
    ::close(fd);
    return problem;
}

// One card as it goes into the package.
struct PackedCard {
    // Points into the caller's cards vector, which outlives the whole write() call.
    const SentenceCard* card;
    SentenceFields fields;
    std::int64_t noteId;
    std::int64_t cardId;
};

// The message is copied before zip_discard frees the archive that owns it.
[[noreturn]] void zipFailed(zip_t* zip) {
    const std::string why = zip_strerror(zip);
    zip_discard(zip);
    throw ContentError::withDetail(ContentError::Kind::PackageFailed, why);
}

void addEntry(zip_t* zip, std::string_view name, zip_source_t* source, bool compress) {
    if (!source)
        zipFailed(zip);
    // With ZIP_FL_OVERWRITE a second entry of the same name would replace the first; the names
    // used here are the two fixed ones and distinct indices.
    const zip_int64_t index =
        zip_file_add(zip, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // A source that zip_file_add did not take is still the caller's to free.
    if (index < 0) {
        zip_source_free(source);
        zipFailed(zip);
    }
    // Clips are MP3: deflating them again costs time and saves nothing.
    if (!compress && zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
        zipFailed(zip);
}

// What libzip's callbacks share with write() while zip_close runs.
struct CloseState {
    std::stop_token stop;
    const AnkiPackage::Progress* progress;
    std::size_t total;
    std::size_t reported = 0;
    std::exception_ptr failure;

    // Turns libzip's fraction into whole cards: total 200 and fraction 0.4237 give floor(84.74) =
    // 84. Progress is called only when that count grows, and not once a failure is stored.
    static void onProgress(zip_t*, double fraction, void* self) {
        auto* s = static_cast<CloseState*>(self);
        const auto done =
            std::min(s->total, static_cast<std::size_t>(std::floor(fraction * double(s->total))));
        if (done <= s->reported || s->failure || !*s->progress)
            return;
        s->reported = done;
        // An exception must not unwind through libzip's C code, so it is stored, and onCancel then
        // stops zip_close.
        try {
            (*s->progress)(done, s->total);
        } catch (...) {
            s->failure = std::current_exception();
        }
    }
    // Nonzero asks libzip to abandon zip_close, on a stop request or after Progress has thrown.
    static int onCancel(zip_t*, void* self) {
        auto* s = static_cast<CloseState*>(self);
        return s->stop.stop_requested() || s->failure ? 1 : 0;
    }
};

} // namespace

// Rebuilds the name from its trimmed parts: " A :: B " becomes "A::B", which is what deckIdFor and
// write() later hash and split.
AnkiPackage::AnkiPackage(std::string_view deckName) {
    for (const std::string& part : deckParts(deckName))
        deckName_ += (deckName_.empty() ? "" : std::string(kDeckSeparator)) + part;
}

std::int64_t AnkiPackage::noteIdFor(std::string_view noteKey) {
    return idFrom(kNoteIdSalt, noteKey);
}

// Writes the hash in base 91 over kGuidDigits, most significant digit first; the do-while gives 0
// the single digit "a", and 91 becomes "ba".
std::string AnkiPackage::guidFor(std::string_view noteKey) {
    std::uint64_t n = hashOf(kGuidSalt, noteKey);
    std::string digits;
    do {
        digits.insert(digits.begin(), kGuidDigits[n % kGuidDigits.size()]);
        n /= kGuidDigits.size();
    } while (n > 0);
    return digits;
}

std::int64_t AnkiPackage::deckIdFor(std::string_view deckName) {
    return idFrom(kDeckIdSalt, deckName);
}

bool AnkiPackage::write(const PathBelow& target, const std::vector<SentenceCard>& cards, std::stop_token stop,
                        const Progress& progress) const {
    // total counts every card passed in, duplicates included, and is what progress reports
    // against.
    const std::size_t total = cards.size();
    if (progress)
        progress(0, total);

    // Everything that can be refused is refused before a byte is written.
    std::vector<PackedCard> packed;
    std::unordered_set<std::string> keys;
    std::unordered_set<std::int64_t> noteIds, cardIds;
    json mediaMap = json::object();
    std::vector<std::pair<std::string, std::string>> clips; // zip entry name, file
    std::unordered_set<std::string> clipNames;
    for (const SentenceCard& card : cards) {
        if (stop.stop_requested())
            return false;
        // A repeated noteKey is dropped before its clip is checked, so only the first card of a
        // note needs a readable clip.
        if (!keys.insert(card.noteKey).second)
            continue;
        SentenceFields fields = sentenceCardFields(card);
        if (const int problem = clipProblem(card.clipPath); problem != 0)
            throw ContentError::cardClipUnreadable(card.clipPath, problem, fieldPlainText(card.text));
        // A clip's zip entry is its index among distinct clip names: the first gives "0", mapped
        // to its clipName in the media JSON. A later card with the same clipName reuses that
        // entry, and its own clipPath is not packed.
        if (clipNames.insert(card.clipName).second) {
            const std::string entry = std::to_string(clips.size());
            mediaMap[entry] = card.clipName;
            clips.emplace_back(entry, card.clipPath);
        }
        // Note ids and card ids are made free in separate sets, each in input order.
        packed.push_back({&card, std::move(fields), freeId(noteIdFor(card.noteKey), noteIds),
                          freeId(idFrom(kCardIdSalt, card.noteKey), cardIds)});
    }

    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t nowSecs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const std::int64_t deckId = deckIdFor(deckName_);

    json decks = {{std::to_string(kDefaultDeckId), deckJson(kDefaultDeckId, kDefaultDeckName, nowSecs)}};
    // Parents too, so the collection is whole before Anki looks at it.
    std::string path;
    // deckName_ already passed deckParts in the constructor, so this cannot throw; "A::B::C" adds
    // decks "A", "A::B" and "A::B::C", each keyed by its own derived id.
    for (const std::string& part : deckParts(deckName_)) {
        path += (path.empty() ? "" : std::string(kDeckSeparator)) + part;
        decks[std::to_string(deckIdFor(path))] = deckJson(deckIdFor(path), path, nowSecs);
    }
    // nextPos is one past the last position given below, where the cards take 1 to packed.size().
    const json conf = {{"activeDecks", json::array({deckId})},
                       {"curDeck", deckId},
                       {"newSpread", 0},
                       {"collapseTime", kCollapseTimeSecs},
                       {"timeLim", 0},
                       {"estTimes", true},
                       {"dueCounts", true},
                       {"curModel", SentenceNoteType::kId},
                       {"nextPos", packed.size() + 1},
                       {"sortType", "noteFld"},
                       {"sortBackwards", false},
                       {"addToCur", true}};

    AnkiCollection collection;
    // The first value is the start of the current UTC day: nowSecs 100000 gives 86400.
    collection.setSettings({nowSecs - nowSecs % kSecondsPerDay, nowMs, conf.dump(),
                            json{{std::to_string(SentenceNoteType::kId), noteTypeJson(deckId)}}.dump(),
                            decks.dump(),
                            json{{std::to_string(kDefaultDeckConfigId), deckConfigJson(nowSecs)}}.dump()});
    std::int64_t position = 0;
    for (const PackedCard& p : packed) {
        const std::string plainText = fieldPlainText(p.card->text);
        collection.addNote({p.noteId, guidFor(p.card->noteKey), SentenceNoteType::kId, nowSecs,
                            std::vector<std::string>(p.fields.begin(), p.fields.end()), plainText,
                            plainText});
        collection.addCard({p.cardId, p.noteId, deckId, 0, nowSecs, ++position});
    }
    // Both strings must outlive zip_close: zip_source_buffer with freep 0 only refers to their
    // bytes, which libzip reads as it writes.
    const std::string collectionBytes = collection.bytes();
    const std::string mediaBytes = mediaMap.dump();
    // The last point where a stop leaves nothing on disk.
    if (stop.stop_requested())
        return false;

    // libzip writes a file of its own and renames it over the name it was given: that name is a
    // temporary one beside target, which is synced and renamed into place once whole.
    const FileHandle folder = openFolderFor(target);
    std::string tempName;
    // Creating the file with O_EXCL reserves a name no other file holds; it is closed so libzip
    // can open the path itself.
    FileHandle reserved = createTemporaryFile(folder.get(), target.path.filename().string(), tempName);
    if (!reserved.isOpen())
        throw ContentError::fileError(ContentError::Kind::CannotCreateFile, target.path, errno);
    reserved.close();
    const fs::path tempPath = target.path.parent_path() / tempName;
    // Declared after tempName and folder, so it is destroyed first and unlinks while both are
    // still valid. Any throw or early return below removes the temporary file until the rename
    // succeeds.
    struct TempRemover {
        int folder;
        const std::string& name;
        bool armed = true;
        ~TempRemover() {
            if (armed)
                ::unlinkat(folder, name.c_str(), 0);
        }
    } tempRemover{folder.get(), tempName};

    int zipError = 0;
    // When zip_open fails no archive exists, so the error code is turned into a message through a
    // zip_error_t instead of zip_strerror.
    zip_t* zip = zip_open(tempPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zipError);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, zipError);
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ContentError::withDetail(ContentError::Kind::PackageFailed, why);
    }
    addEntry(zip, kCollectionEntry, zip_source_buffer(zip, collectionBytes.data(), collectionBytes.size(), 0),
             true);
    addEntry(zip, kMediaEntry, zip_source_buffer(zip, mediaBytes.data(), mediaBytes.size(), 0), true);
    for (const auto& [entry, file] : clips)
        addEntry(zip, entry, zip_source_file(zip, file.c_str(), 0, -1), false);

    // state lives on this frame and must outlast zip_close, the only call during which the
    // callbacks run.
    CloseState state{stop, &progress, total};
    zip_register_progress_callback_with_state(zip, kProgressPrecision, &CloseState::onProgress, nullptr,
                                              &state);
    zip_register_cancel_callback_with_state(zip, &CloseState::onCancel, nullptr, &state);
    // A failed zip_close leaves the archive open, so every path below discards it; a Progress
    // exception wins over the cancellation it caused.
    if (zip_close(zip) != 0) {
        const bool cancelled = zip_error_code_zip(zip_get_error(zip)) == ZIP_ER_CANCELLED;
        if (state.failure) {
            zip_discard(zip);
            std::rethrow_exception(state.failure);
        }
        if (cancelled) {
            zip_discard(zip);
            return false;
        }
        zipFailed(zip);
    }
    // Covers a Progress exception stored on the last callback, after which zip_close had nothing
    // left to cancel.
    if (state.failure)
        std::rethrow_exception(state.failure);
    // A stop here still leaves target untouched: tempRemover deletes the finished file.
    if (stop.stop_requested())
        return false;
    renameDurably(tempPath, target);
    // After the rename the temporary name no longer exists, so there is nothing left to remove.
    tempRemover.armed = false;
    // Covers the case where libzip's last fraction floored below total, or no callback came at
    // all.
    if (progress && state.reported < total)
        progress(total, total);
    return true;
}

} // namespace kb
