#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace kb {

// A legacy Anki collection (schema version 11: tables col, notes, cards, revlog and graves with
// their indexes) built in memory, as the collection.anki2 of a package. Failures are
// ContentError (PackageFailed) with SQLite's words.
class AnkiCollection {
public:
    static constexpr int kSchemaVersion = 11;
    // Anki's separator between a note's fields.
    static constexpr char kFieldSeparator = '\x1f';

    // The collection's one row of settings: the JSON texts of conf, models, decks and dconf.
    struct Settings {
        std::int64_t createdSecs = 0;
        std::int64_t modifiedMs = 0;
        std::string conf;
        std::string models;
        std::string decks;
        std::string deckConfigs;
    };
    struct Note {
        std::int64_t id = 0;
        std::string guid;
        std::int64_t noteTypeId = 0;
        std::int64_t modifiedSecs = 0;
        std::vector<std::string> fields; // HTML, in the note type's order
        std::string sortText;            // the sort field with its HTML stripped
        std::string firstFieldText;      // the first field with its HTML stripped
    };
    // A new card, never studied: due is its position among new cards.
    struct Card {
        std::int64_t id = 0;
        std::int64_t noteId = 0;
        std::int64_t deckId = 0;
        int templateOrdinal = 0;
        std::int64_t modifiedSecs = 0;
        std::int64_t due = 0;
    };

    AnkiCollection();
    ~AnkiCollection();
    AnkiCollection(const AnkiCollection&) = delete;
    AnkiCollection& operator=(const AnkiCollection&) = delete;

    void setSettings(const Settings& settings);
    void addNote(const Note& note);
    void addCard(const Card& card);
    // The database file's bytes.
    std::string bytes();

    // What Anki keeps in csum to find duplicates: the first four bytes of the SHA-1 of the
    // stripped first field, as a big-endian number.
    static std::uint32_t fieldChecksum(std::string_view strippedText);

private:
    void execute(const char* sql);

    sqlite3* db_ = nullptr;
};

} // namespace kb
