/*
 * Checks AnkiPackage, which writes a .apkg zip holding a collection.anki2 SQLite database, a media
 * map and the clips. It does this by unzipping the result and querying the database with test
 * helpers, and once through a separate reader program. The fixture makes three cards with their
 * own clip files: one plain, one with markup in every text field, and one with sound and latex
 * tags. Tests cover schema and rows, escaping, ids that stay stable across writes, failures and
 * stops that leave no file, and deck-name checks.
 */
#include "content/AnkiPackage.h"

#include "content/ContentError.h"
#include "content/SentenceNoteType.h"
#include "tests/support/AnkiPackageReader.h"
#include "tests/support/IndependentReader.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

namespace kb {
namespace {

using nlohmann::json;
using Rows = test::AnkiCollectionReader::Rows;
using test::AnkiCollectionReader;
using test::ReaderRun;
using test::runIndependentReader;
using test::unzipEntries;
namespace fs = std::filesystem;

constexpr std::string_view kDeck = "English::Kestrin Box";

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> split(const std::string& text, char separator) {
    // Starts with one empty piece, so an empty text gives one empty field and a trailing separator
    // gives a trailing empty field. For example, "a\x1fb\x1f" gives "a", "b" and "". Empty fields
    // in flds are kept the same way.
    std::vector<std::string> out(1);
    for (const char c : text) {
        if (c == separator)
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// What Anki makes of a field for sfld and csum: tags dropped, entities decoded.
std::string stripped(const std::string& html) {
    const std::string text = test::withoutTags(html);
    const std::pair<std::string, std::string> entities[] = {{"&lt;", "<"},  {"&gt;", ">"},  {"&quot;", "\""},
                                                            {"&#39;", "'"}, {"&#91;", "["}, {"&amp;", "&"}};
    std::string out;
    // Each position tries every entity once, and decoded output is not scanned again, so
    // "&amp;lt;" gives "&lt;" and not "<".
    for (std::size_t i = 0; i < text.size();) {
        bool decoded = false;
        for (const auto& [entity, character] : entities)
            if (text.compare(i, entity.size(), entity) == 0) {
                out += character;
                i += entity.size();
                decoded = true;
                break;
            }
        if (!decoded)
            out += text[i++];
    }
    return out;
}

std::string sha1Hex(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    char hex[2 * SHA_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// csum as the format describes it: the first 8 hex digits of the SHA-1, as a number.
std::string checksumOf(const std::string& text) {
    // Eight hex digits fit in 32 bits, so stoul cannot overflow. For example, a digest starting
    // "000000ff" gives "255".
    return std::to_string(std::stoul(sha1Hex(text).substr(0, 8), nullptr, 16));
}

class AnkiPackageTest : public ::testing::Test {
protected:
    SentenceCard card(const std::string& key, const std::string& text) {
        SentenceCard c;
        c.noteKey = key;
        c.clipName = mediaNameForKey(key);
        // cards.size() numbers the files, so each card made before it is pushed gets its own clip.
        // The filler length and byte also differ per card, so mixed-up clips fail the comparisons.
        c.clipPath = (dir / ("clip-" + std::to_string(cards.size()) + ".mp3")).string();
        // Not real MP3: the package carries the bytes as they are.
        writeFile(c.clipPath, "ID3 clip of " + key + std::string(1000 + cards.size(), char(cards.size())));
        c.text = text;
        c.title = "A title";
        c.coursePath = "Course / Unit 3";
        return c;
    }

    // Card 1 has a translation and right, wrong and missed answer words. Card 2 puts markup in its
    // text, translation and title. Card 3 carries sound and latex tags in its text.
    void SetUp() override {
        cards.push_back(card("unit3/a#1", "Hello & welcome."));
        cards.back().translation = "你好，欢迎。";
        cards.back().answer = {{AnswerWord::Kind::Right, "Hello", "Hello"},
                               {AnswerWord::Kind::Wrong, "and", "&"},
                               {AnswerWord::Kind::Missed, "", "welcome."}};
        cards.push_back(card("unit3/a#2", "<script>alert(1)</script>"));
        cards.back().translation = "\"><img src=x onerror=alert(1)>";
        cards.back().title = "'><svg onload=alert(2)>";
        cards.push_back(card("unit3/a#3", "Third [sound:evil.mp3] [latex]x[/latex]"));
    }

    test::TempDir dir;
    std::vector<SentenceCard> cards;
};

TEST_F(AnkiPackageTest, PackageHoldsALegacyCollectionMediaMapAndClips) {
    const fs::path target = dir / "out" / "cards.apkg";
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    ASSERT_TRUE(AnkiPackage(kDeck).write(
        target, cards, {}, [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); }));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(std::size_t(0), cards.size()));
    EXPECT_EQ(progress.back(), std::make_pair(cards.size(), cards.size()));
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LT(progress[i - 1].first, progress[i].first);

    const auto entries = unzipEntries(target);
    std::set<std::string> names;
    for (const auto& [name, bytes] : entries)
        names.insert(name);
    // Clips are stored as "0", "1" and "2", numbered by position; the media map gives each number
    // its clip name.
    EXPECT_EQ(names, (std::set<std::string>{"collection.anki2", "media", "0", "1", "2"}));

    // The media map names every clip by its number in the zip.
    const json media = json::parse(entries.at("media"));
    ASSERT_EQ(media.size(), cards.size());
    for (const SentenceCard& c : cards) {
        const auto it = std::find_if(media.items().begin(), media.items().end(),
                                     [&](const auto& item) { return item.value() == c.clipName; });
        ASSERT_NE(it, media.items().end()) << c.clipName;
        EXPECT_TRUE(entries.at(it.key()) == readFile(c.clipPath)) << c.clipName;
    }

    const AnkiCollectionReader db(entries.at("collection.anki2"));
    const std::map<std::string, std::vector<std::string>> schema = {
        {"col",
         {"id", "crt", "mod", "scm", "ver", "dty", "usn", "ls", "conf", "models", "decks", "dconf", "tags"}},
        {"notes", {"id", "guid", "mid", "mod", "usn", "tags", "flds", "sfld", "csum", "flags", "data"}},
        {"cards",
         {"id", "nid", "did", "ord", "mod", "usn", "type", "queue", "due", "ivl", "factor", "reps", "lapses",
          "left", "odue", "odid", "flags", "data"}},
        {"revlog", {"id", "cid", "usn", "ease", "ivl", "lastIvl", "factor", "time", "type"}},
        {"graves", {"usn", "oid", "type"}},
    };
    for (const auto& [table, columns] : schema)
        EXPECT_EQ(db.column("SELECT name FROM pragma_table_info('" + table + "')"), columns) << table;
    const auto indexes = db.column("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
    EXPECT_EQ(indexes,
              (std::vector<std::string>{"ix_cards_nid", "ix_cards_sched", "ix_cards_usn", "ix_notes_csum",
                                        "ix_notes_usn", "ix_revlog_cid", "ix_revlog_usn"}));

    const Rows col = db.rows("SELECT ver, models, decks, dconf, conf FROM col");
    ASSERT_EQ(col.size(), 1u);
    // ver 11 is the collection version the legacy format uses.
    EXPECT_EQ(col[0][0], "11");
    const json models = json::parse(col[0][1]);
    const json& model = models.at(std::to_string(SentenceNoteType::kId));
    EXPECT_EQ(model.at("name"), SentenceNoteType::kName);
    std::vector<std::string> fieldNames;
    for (const json& field : model.at("flds"))
        fieldNames.push_back(field.at("name"));
    EXPECT_EQ(fieldNames, (std::vector<std::string>{"Text", "Audio", "Translation", "Source", "Dictation"}));
    EXPECT_EQ(model.at("sortf"), 0);
    ASSERT_EQ(model.at("tmpls").size(), 1u);
    EXPECT_NE(model.at("tmpls")[0].at("qfmt").get<std::string>().find("{{Audio}}"), std::string::npos);
    EXPECT_EQ(model.at("css"), SentenceNoteType::kCss);
    const json decks = json::parse(col[0][2]);
    // Deck ids come from names, so the parent "English" gets its own id. Default keeps id 1,
    // option group "1" exists, and curDeck is our deck.
    const std::int64_t deckId = AnkiPackage::deckIdFor(kDeck);
    EXPECT_EQ(decks.at(std::to_string(deckId)).at("name"), kDeck);
    EXPECT_EQ(decks.at(std::to_string(AnkiPackage::deckIdFor("English"))).at("name"), "English");
    EXPECT_EQ(decks.at("1").at("name"), "Default");
    EXPECT_TRUE(json::parse(col[0][3]).contains("1"));
    EXPECT_EQ(json::parse(col[0][4]).at("curDeck"), deckId);

    // flds joins SentenceFields with 0x1f. sfld is the stripped Text: "Hello & welcome." is stored
    // as "Hello &amp; welcome." in flds but raw in sfld. csum is taken from sfld.
    const Rows notes = db.rows("SELECT id, guid, mid, flds, sfld, csum FROM notes ORDER BY id");
    ASSERT_EQ(notes.size(), cards.size());
    for (const SentenceCard& c : cards) {
        const auto note = std::find_if(notes.begin(), notes.end(), [&](const auto& row) {
            return row[0] == std::to_string(AnkiPackage::noteIdFor(c.noteKey));
        });
        ASSERT_NE(note, notes.end()) << c.noteKey;
        EXPECT_EQ((*note)[1], AnkiPackage::guidFor(c.noteKey));
        EXPECT_EQ((*note)[2], std::to_string(SentenceNoteType::kId));
        const SentenceFields expected = sentenceCardFields(c);
        EXPECT_EQ(split((*note)[3], '\x1f'), std::vector<std::string>(expected.begin(), expected.end()));
        EXPECT_EQ((*note)[4], stripped(expected[0]));
        EXPECT_EQ((*note)[4], c.text);
        EXPECT_EQ((*note)[5], checksumOf((*note)[4]));
    }

    // All cards are new (type 0, queue 0), use template 0, and have due 1..n in input order. LEFT
    // JOIN makes a card without a note show an empty id and fail.
    const Rows cardRows = db.rows("SELECT c.did, c.ord, c.type, c.queue, c.due, n.id FROM cards c "
                                  "LEFT JOIN notes n ON n.id = c.nid ORDER BY c.due");
    ASSERT_EQ(cardRows.size(), cards.size());
    for (std::size_t i = 0; i < cardRows.size(); ++i)
        EXPECT_EQ(cardRows[i],
                  (std::vector<std::string>{std::to_string(deckId), "0", "0", "0", std::to_string(i + 1),
                                            std::to_string(AnkiPackage::noteIdFor(cards[i].noteKey))}));
}

TEST_F(AnkiPackageTest, HostileTextStaysTextInEveryField) {
    const fs::path target = dir / "cards.apkg";
    ASSERT_TRUE(AnkiPackage(kDeck).write(target, cards));
    const AnkiCollectionReader db(unzipEntries(target).at("collection.anki2"));
    const std::string flds =
        db.column("SELECT flds FROM notes WHERE id = " + std::to_string(AnkiPackage::noteIdFor("unit3/a#2")))
            .at(0);
    // No raw tag opening and no quote-then-bracket from card 2 survives. The escaped forms are
    // checked below.
    for (const char* markup : {"<script", "<img", "<svg", "\">", "'>"})
        EXPECT_EQ(flds.find(markup), std::string::npos) << markup << " in " << flds;
    const std::string third =
        db.column("SELECT flds FROM notes WHERE id = " + std::to_string(AnkiPackage::noteIdFor("unit3/a#3")))
            .at(0);
    EXPECT_EQ(std::count(third.begin(), third.end(), '['), 1) << "only the clip's sound tag: " << third;
    EXPECT_NE(third.find("&#91;sound:evil.mp3] &#91;latex]x&#91;/latex]"), std::string::npos) << third;
    EXPECT_NE(flds.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(flds.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(flds.find("&#39;&gt;&lt;svg onload=alert(2)&gt;"), std::string::npos);
}

TEST_F(AnkiPackageTest, WritingTheSameSentencesAgainGivesTheSameNotes) {
    const std::string ids =
        "SELECT n.id, n.guid, c.id, c.did FROM notes n JOIN cards c ON c.nid = n.id ORDER BY n.id";
    ASSERT_TRUE(AnkiPackage(kDeck).write(dir / "first.apkg", cards));
    const Rows first =
        AnkiCollectionReader(unzipEntries(dir / "first.apkg").at("collection.anki2")).rows(ids);

    // Another order, a sentence kept twice and a new one: the same sentences keep their ids.
    std::vector<SentenceCard> again = {cards[2], cards[0], cards[1], cards[0], card("unit3/b#1", "New one")};
    ASSERT_TRUE(AnkiPackage(kDeck).write(dir / "second.apkg", again));
    Rows second = AnkiCollectionReader(unzipEntries(dir / "second.apkg").at("collection.anki2")).rows(ids);
    ASSERT_EQ(second.size(), 4u);
    std::erase_if(second, [](const auto& row) {
        return row[0] == std::to_string(AnkiPackage::noteIdFor("unit3/b#1"));
    });
    EXPECT_EQ(second, first);
    EXPECT_EQ(AnkiPackage::guidFor("unit3/a#1"), AnkiPackage::guidFor("unit3/a#1"));
    EXPECT_NE(AnkiPackage::guidFor("unit3/a#1"), AnkiPackage::guidFor("unit3/a#2"));
}

TEST_F(AnkiPackageTest, AMissingClipNamesTheSentenceAndLeavesNoFile) {
    const fs::path target = dir / "out" / "cards.apkg";
    fs::create_directories(target.parent_path());
    // A file already at the target must survive a failed write.
    writeFile(target, "the earlier package");
    cards[1].clipPath = (dir / "gone.mp3").string();
    try {
        AnkiPackage(kDeck).write(target, cards);
        FAIL() << "a missing clip was taken";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.kind(), ContentError::Kind::CardClipUnreadable);
        EXPECT_EQ(e.detail(), "<script>alert(1)</script>");
        EXPECT_EQ(e.path(), cards[1].clipPath);
        EXPECT_EQ(e.systemError(), ENOENT);
    }
    // The folder must also throw, and afterwards the target still holds its earlier bytes. It is
    // the only entry in its folder, so no temporary file is left behind.
    cards[1].clipPath = dir.path().string(); // a folder is no clip either
    EXPECT_THROW(AnkiPackage(kDeck).write(target, cards), ContentError);
    EXPECT_EQ(readFile(target), "the earlier package");
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(AnkiPackageTest, AStopLeavesNoFile) {
    std::stop_source stop;
    const fs::path target = dir / "cards.apkg";
    // Asked for while the zip is being written.
    EXPECT_FALSE(
        AnkiPackage(kDeck).write(target, cards, stop.get_token(), [&](std::size_t done, std::size_t) {
            // Requests a stop after the first progress step. The write then returns false instead
            // of throwing.
            if (done > 0)
                stop.request_stop();
        }));
    // A token that is already stopped also makes the write return false. Afterwards the dir holds
    // only the clip files.
    EXPECT_FALSE(AnkiPackage(kDeck).write(target, cards, stop.get_token()));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().extension(), ".mp3") << entry.path();
}

// The package as another program reads it: the reader of .apkg files tools/setup.sh installs
// (tools/readers) sees our deck, each note's fields as written and every clip whole.
TEST_F(AnkiPackageTest, AnIndependentReaderSeesTheDeckFieldsAndClips) {
    const fs::path target = dir / "cards.apkg";
    ASSERT_TRUE(AnkiPackage(kDeck).write(target, cards));
    const ReaderRun run = runIndependentReader("read-apkg.mjs", target);
    ASSERT_EQ(run.exitCode, 0) << run.command
                               << "\n(127: no node; 1: no reader, run tools/setup.sh; 124: timed out)\n"
                               << run.output;
    const std::string& output = run.output;
    const json read = json::parse(output);

    const auto deck = std::find_if(read.at("decks").begin(), read.at("decks").end(),
                                   [](const json& d) { return d.at("name") == kDeck; });
    ASSERT_NE(deck, read.at("decks").end()) << read.dump(1);
    ASSERT_EQ(deck->at("cards").size(), cards.size()) << read.dump(1);
    for (const SentenceCard& c : cards) {
        const SentenceFields expected = sentenceCardFields(c);
        const auto seen =
            std::find_if(deck->at("cards").begin(), deck->at("cards").end(), [&](const json& card) {
                // Cards are matched by their Text field, since the reader's output order is not
                // relied on.
                return card.at("fields").value("Text", "") == expected[0];
            });
        ASSERT_NE(seen, deck->at("cards").end()) << expected[0] << "\n" << read.dump(1);
        EXPECT_EQ(seen->at("noteType"), SentenceNoteType::kName);
        for (std::size_t i = 0; i < kSentenceFieldNames.size(); ++i)
            EXPECT_EQ(seen->at("fields").at(std::string(kSentenceFieldNames[i])), expected[i])
                << kSentenceFieldNames[i];
    }

    std::map<std::string, json> media;
    for (const json& file : read.at("media"))
        media[file.at("name")] = file;
    ASSERT_EQ(media.size(), cards.size()) << read.dump(1);
    for (const SentenceCard& c : cards) {
        ASSERT_TRUE(media.contains(c.clipName)) << c.clipName;
        const std::string clip = readFile(c.clipPath);
        EXPECT_EQ(media[c.clipName].at("bytes"), clip.size());
        EXPECT_EQ(media[c.clipName].at("sha1"), sha1Hex(clip));
    }
}

TEST(AnkiPackageDeck, NamesAreTrimmedAndEmptyPartsRefused) {
    // Spaces around each "::" part and at the ends are trimmed; non-ASCII names are kept.
    EXPECT_EQ(AnkiPackage("  English :: Kestrin Box ").deckName(), "English::Kestrin Box");
    EXPECT_EQ(AnkiPackage("英语::听写").deckName(), "英语::听写");
    // Refused: an empty or blank name, an empty or blank part, a tab or newline, and a byte that
    // isn't valid UTF-8. Each is refused with BadDeckName when constructed.
    for (const char* name : {"", "  ", "English::", "::English", "A:: ::B", "A\tB", "A\nB", "\xff"}) {
        try {
            AnkiPackage deck(name);
            ADD_FAILURE() << "taken: " << name;
        } catch (const ContentError& e) {
            EXPECT_EQ(e.kind(), ContentError::Kind::BadDeckName) << name;
        }
    }
}

} // namespace
} // namespace kb
