/*
 * Reads test package files in memory: unzipEntries loads every zip member by name, and
 * AnkiCollectionReader opens one member's bytes as a read-only SQLite database held in memory.
 * rows() runs any query and returns each cell as text, column() keeps the first cell of each row,
 * and noteFields() splits each note's flds value into its fields. withoutTags() strips
 * angle-bracket markup from a field's text.
 */
#include "tests/support/AnkiPackageReader.h"

#include <cstring>
#include <stdexcept>

#include <sqlite3.h>
#include <zip.h>

namespace kb::test {

namespace {

// Byte that separates the fields inside a note's flds value.
constexpr char kFieldSeparator = '\x1f';

} // namespace

std::map<std::string, std::string> unzipEntries(const std::filesystem::path& path) {
    int error = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency on open, so a damaged archive fails
    // here.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        throw std::runtime_error("not a zip: " + path.string());
    std::map<std::string, std::string> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, zip_uint64_t(i), 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        // An entry counts only when read to its full uncompressed size; otherwise the archive is
        // closed and the call throws.
        const bool whole = file && zip_fread(file, bytes.data(), st.size) == zip_int64_t(st.size);
        if (file)
            zip_fclose(file);
        if (!whole) {
            zip_close(zip);
            throw std::runtime_error("cannot read " + std::string(st.name) + " in " + path.string());
        }
        // Keyed by name, so a repeated name keeps the last entry.
        entries[st.name] = std::move(bytes);
    }
    zip_close(zip);
    return entries;
}

AnkiCollectionReader::AnkiCollectionReader(const std::string& bytes) {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
        throw std::runtime_error("SQLite cannot open a database in memory");
    // SQLite owns the copy from here, freeing it with the connection (or at once on failure).
    const auto size = sqlite3_int64(bytes.size());
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(sqlite3_uint64(size)));
    if (copy)
        std::memcpy(copy, bytes.data(), bytes.size());
    // sqlite3_deserialize does not inspect the bytes. Querying sqlite_master makes SQLite read
    // them, so non-database input fails in the constructor rather than at the first rows() call.
    if (!copy ||
        sqlite3_deserialize(db_, "main", copy, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK ||
        sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        throw std::runtime_error("not a SQLite database");
    }
}

AnkiCollectionReader::~AnkiCollectionReader() {
    sqlite3_close(db_);
}

AnkiCollectionReader::Rows AnkiCollectionReader::rows(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    Rows out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        // NULL cells become empty strings, and numbers come back in their text form.
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* text = sqlite3_column_text(stmt, c);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
}

std::vector<std::string> AnkiCollectionReader::column(const std::string& sql) const {
    std::vector<std::string> out;
    for (auto& row : rows(sql))
        out.push_back(row.at(0));
    return out;
}

AnkiCollectionReader::Rows AnkiCollectionReader::noteFields() const {
    Rows notes;
    for (const std::string& flds : column("SELECT flds FROM notes ORDER BY id")) {
        // Starts with one field, so an empty flds gives one empty field and n separators give n +
        // 1 fields.
        std::vector<std::string> fields(1);
        for (const char c : flds) {
            if (c == kFieldSeparator)
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        notes.push_back(std::move(fields));
    }
    return notes;
}

// '<' opens a tag and '>' closes it, and the characters between them are dropped. A stray '>'
// outside a tag is dropped too, and entities such as &amp; stay as they are.
std::string withoutTags(const std::string& html) {
    std::string text;
    bool inTag = false;
    for (const char c : html) {
        if (c == '<' || c == '>')
            inTag = c == '<';
        else if (!inTag)
            text += c;
    }
    return text;
}

} // namespace kb::test
