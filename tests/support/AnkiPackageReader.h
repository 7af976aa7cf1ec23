#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace kb::test {

// Every entry of a zip file (an .apkg), by name, read with libzip. Throws std::runtime_error
// when the file is no zip or an entry cannot be read whole.
std::map<std::string, std::string> unzipEntries(const std::filesystem::path& path);

// A field's HTML with its tags left out, as Anki compares and sorts notes by it.
std::string withoutTags(const std::string& html);

// A package's collection.anki2 opened read-only from its bytes, to look at what was written.
class AnkiCollectionReader {
public:
    using Rows = std::vector<std::vector<std::string>>;

    // Throws std::runtime_error when the bytes are no SQLite database.
    explicit AnkiCollectionReader(const std::string& bytes);
    ~AnkiCollectionReader();
    AnkiCollectionReader(const AnkiCollectionReader&) = delete;
    AnkiCollectionReader& operator=(const AnkiCollectionReader&) = delete;

    // Every row of a query, each column as text ("" for NULL). Throws for a query SQLite refuses.
    Rows rows(const std::string& sql) const;
    // The first column of every row.
    std::vector<std::string> column(const std::string& sql) const;
    // Every note's fields, split at Anki's field separator, in the order of the notes' ids.
    Rows noteFields() const;

private:
    sqlite3* db_ = nullptr;
};

} // namespace kb::test
