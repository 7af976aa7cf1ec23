/*
 * Builds a legacy Anki collection database in memory for a package. The constructor opens an
 * in-memory SQLite database, creates the schema and leaves a transaction open. setSettings,
 * addNote and addCard each insert one row through a one-shot Statement. bytes commits, serializes
 * the database and opens a new transaction, so more rows can follow. Every SQLite failure becomes
 * a ContentError of kind PackageFailed carrying SQLite's message.
 */
#include "content/AnkiCollection.h"

#include "content/ContentError.h"
#include "content/Sha1.h"

#include <sqlite3.h>

namespace kb {

namespace {

// csum packs this many leading digest bytes, shifted in eight bits at a time.
constexpr std::size_t kChecksumBytes = 4;
constexpr unsigned kBitsPerByte = 8;
// Anki's "not synced yet".
constexpr int kUnsyncedUsn = -1;
// Written to both type and queue of a card: one that is new and never studied.
constexpr int kNewCard = 0;

// Written from Anki's documented legacy layout; the indexes are the ones Anki makes.
constexpr const char* kSchemaSql = R"sql(
CREATE TABLE col (
    id integer PRIMARY KEY, crt integer NOT NULL, mod integer NOT NULL, scm integer NOT NULL,
    ver integer NOT NULL, dty integer NOT NULL, usn integer NOT NULL, ls integer NOT NULL,
    conf text NOT NULL, models text NOT NULL, decks text NOT NULL, dconf text NOT NULL,
    tags text NOT NULL);
CREATE TABLE notes (
    id integer PRIMARY KEY, guid text NOT NULL, mid integer NOT NULL, mod integer NOT NULL,
    usn integer NOT NULL, tags text NOT NULL, flds text NOT NULL, sfld integer NOT NULL,
    csum integer NOT NULL, flags integer NOT NULL, data text NOT NULL);
CREATE TABLE cards (
    id integer PRIMARY KEY, nid integer NOT NULL, did integer NOT NULL, ord integer NOT NULL,
    mod integer NOT NULL, usn integer NOT NULL, type integer NOT NULL, queue integer NOT NULL,
    due integer NOT NULL, ivl integer NOT NULL, factor integer NOT NULL, reps integer NOT NULL,
    lapses integer NOT NULL, left integer NOT NULL, odue integer NOT NULL, odid integer NOT NULL,
    flags integer NOT NULL, data text NOT NULL);
CREATE TABLE revlog (
    id integer PRIMARY KEY, cid integer NOT NULL, usn integer NOT NULL, ease integer NOT NULL,
    ivl integer NOT NULL, lastIvl integer NOT NULL, factor integer NOT NULL, time integer NOT NULL,
    type integer NOT NULL);
CREATE TABLE graves (usn integer NOT NULL, oid integer NOT NULL, type integer NOT NULL);
CREATE INDEX ix_notes_usn ON notes (usn);
CREATE INDEX ix_cards_usn ON cards (usn);
CREATE INDEX ix_revlog_usn ON revlog (usn);
CREATE INDEX ix_cards_nid ON cards (nid);
CREATE INDEX ix_cards_sched ON cards (did, queue, due);
CREATE INDEX ix_revlog_cid ON revlog (cid);
CREATE INDEX ix_notes_csum ON notes (csum);
)sql";

// A prepared statement, finalized when it goes.
class Statement {
public:
    // A length of -1 makes SQLite read the SQL up to its terminating NUL; a prepare error throws
    // with the connection's message.
    Statement(sqlite3* db, const char* sql)
        : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            fail();
    }
    // sqlite3_finalize on a null statement does nothing, so this also holds when prepare produced
    // none.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Indexes are 1-based as in SQLite. Returning *this lets the binds chain into run().
    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& bind(int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, since the view may point into a
        // temporary such as joinedFields' result.
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    void run() {
        // Only SQLITE_DONE counts. These statements are inserts that return no rows, so SQLITE_ROW
        // also throws.
        if (sqlite3_step(stmt_) != SQLITE_DONE)
            fail();
    }

private:
    void check(int code) {
        if (code != SQLITE_OK)
            fail();
    }
    [[noreturn]] void fail() {
        // The connection holds the message of its latest failed call, which is why fail reads it
        // from db_.
        throw ContentError::withDetail(ContentError::Kind::PackageFailed, sqlite3_errmsg(db_));
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Example: {"a","b"} gives a, 0x1f, b; one field gives itself and an empty list gives an empty
// text.
std::string joinedFields(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += AnkiCollection::kFieldSeparator;
        out += fields[i];
    }
    return out;
}

} // namespace

AnkiCollection::AnkiCollection() {
    // ":memory:" creates no file, so bytes() is the only way the collection leaves the process.
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // The handle may be set even on failure, so its message is read before closing it; a null
        // handle means SQLite could not allocate one.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw ContentError::withDetail(ContentError::Kind::PackageFailed, why);
    }
    execute(kSchemaSql);
    // Every insert runs inside this open transaction instead of committing row by row.
    execute("BEGIN");
}

AnkiCollection::~AnkiCollection() {
    sqlite3_close(db_);
}

void AnkiCollection::execute(const char* sql) {
    char* message = nullptr;
    // sqlite3_exec runs each statement in the text, so the whole schema goes in one call. The
    // error message is SQLite's allocation and is freed with sqlite3_free.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string why = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw ContentError::withDetail(ContentError::Kind::PackageFailed, why);
    }
}

void AnkiCollection::setSettings(const Settings& s) {
    // Row id 1 with REPLACE keeps a single settings row, so a second call overwrites the first.
    // mod and scm both take modifiedMs; dty, usn and ls are 0 and tags is '{}'.
    Statement(db_, "INSERT OR REPLACE INTO col VALUES (1, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?, ?, '{}')")
        .bind(1, s.createdSecs)
        .bind(2, s.modifiedMs)
        .bind(3, s.modifiedMs)
        .bind(4, std::int64_t{kSchemaVersion})
        .bind(5, s.conf)
        .bind(6, s.models)
        .bind(7, s.decks)
        .bind(8, s.deckConfigs)
        .run();
}

// The literals fill tags with '', flags with 0 and data with ''. csum comes from firstFieldText,
// not from the joined fields.
void AnkiCollection::addNote(const Note& n) {
    // sfld is declared integer, so SQLite keeps a sort text that looks like a number as one;
    // Anki relies on that to sort numbers as numbers.
    Statement(db_, "INSERT INTO notes VALUES (?, ?, ?, ?, ?, '', ?, ?, ?, 0, '')")
        .bind(1, n.id)
        .bind(2, n.guid)
        .bind(3, n.noteTypeId)
        .bind(4, n.modifiedSecs)
        .bind(5, std::int64_t{kUnsyncedUsn})
        .bind(6, joinedFields(n.fields))
        .bind(7, n.sortText)
        .bind(8, std::int64_t{fieldChecksum(n.firstFieldText)})
        .run();
}

void AnkiCollection::addCard(const Card& c) {
    // The placeholders fill id through due. ivl, factor, reps, lapses, left, odue, odid and flags
    // are 0 and data is empty, as for a card never studied.
    Statement(db_, "INSERT INTO cards VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 0, 0, 0, '')")
        .bind(1, c.id)
        .bind(2, c.noteId)
        .bind(3, c.deckId)
        .bind(4, std::int64_t{c.templateOrdinal})
        .bind(5, c.modifiedSecs)
        .bind(6, std::int64_t{kUnsyncedUsn})
        .bind(7, std::int64_t{kNewCard})
        .bind(8, std::int64_t{kNewCard})
        .bind(9, c.due)
        .run();
}

std::string AnkiCollection::bytes() {
    // Committing puts the inserted rows in the serialized image.
    execute("COMMIT");
    sqlite3_int64 size = 0;
    // Flag 0 asks SQLite for a fresh copy that the caller owns and frees with sqlite3_free.
    unsigned char* data = sqlite3_serialize(db_, "main", &size, 0);
    // BEGIN runs before the null check so the collection stays in a transaction even when
    // serializing fails.
    execute("BEGIN");
    if (!data)
        throw ContentError::withDetail(ContentError::Kind::PackageFailed,
                                       "SQLite cannot serialize the collection");
    std::string out(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    sqlite3_free(data);
    return out;
}

// Example: a digest starting 12 34 56 78 gives 0x12345678; the other sixteen SHA-1 bytes are
// ignored.
std::uint32_t AnkiCollection::fieldChecksum(std::string_view strippedText) {
    const Sha1Digest digest = sha1Of(strippedText);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kChecksumBytes; ++i)
        value = (value << kBitsPerByte) | digest[i];
    return value;
}

} // namespace kb
