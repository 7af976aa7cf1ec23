/*
 * Runs the AnkiConnect client against FakeAnki. The tests then read FakeAnki back for the JSON
 * requests and heads it received, its decks, notes and media, or give it a chosen answer for
 * addNote. They check the requests the client builds, that proxy variables are ignored, that
 * making the deck and note type twice sends only lookups, how card fields are escaped and placed
 * on other note types, and that each refusal or foreign answer comes back as a ContentError kind.
 */
#include "content/AnkiConnect.h"

#include "content/ContentError.h"
#include "content/HttpError.h"
#include "content/SentenceNoteType.h"
#include "tests/support/FakeAnki.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace kb {
namespace {

using nlohmann::json;
using test::FakeAnki;
using test::LoopbackServer;
using test::ServerConnection;

// Runs call and returns the ContentError it throws. Any other exception passes through. A call
// that throws nothing ends in runtime_error, so the test fails instead of reading an error that
// was never raised.
ContentError expectContentError(const std::function<void()>& call) {
    try {
        call();
    } catch (const ContentError& e) {
        return e;
    }
    throw std::runtime_error("no ContentError");
}

// A port nobody listens on.
std::string closedAddress() {
    // Binds a loopback port, then closes the socket at once. The returned address is therefore one
    // where nothing accepts connections.
    std::uint16_t port = 0;
    ::close(test::listenOnLoopback(port));
    return "http://127.0.0.1:" + std::to_string(port);
}

// Sets the proxy variables for the test and puts them back after.
class ProxyVariables {
public:
    // Keeps each variable's old value, or its absence, before overwriting it. no_proxy is unset so
    // it cannot exempt the address. A client that honoured the proxy would then reach only the
    // closed port.
    explicit ProxyVariables(const std::string& proxy) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, proxy.c_str(), 1);
        }
        ::unsetenv("no_proxy");
    }
    // Each variable that was set gets its old value back, and each that was absent is unset again.
    ~ProxyVariables() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }

private:
    // Sets both spellings of both variables, so the test holds whichever one the HTTP code reads.
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class AnkiConnectTest : public ::testing::Test {
protected:
    // Writes the clip into the fixture's temp dir on every call and refreshes clipBytes to match.
    // The text holds an apostrophe, a tag and an ampersand so the tests can check escaping.
    SentenceCard card() {
        SentenceCard c;
        c.noteKey = "unit3/a#1";
        c.clipName = mediaNameForKey(c.noteKey);
        c.clipPath = (dir / "clip.mp3").string();
        // The length 6 keeps the two NUL bytes, which a plain C string would cut off. The clip is
        // over 70000 bytes, so an upload that stops at a NUL or shortens a long body fails the
        // comparison.
        clipBytes = std::string("ID3\x03\0\0", 6) + std::string(70000, '\xfb') + "end";
        std::ofstream(c.clipPath, std::ios::binary) << clipBytes;
        c.text = "It's <b>late</b> & dark.";
        c.translation = "天黑了。";
        c.title = "Night";
        c.coursePath = "Course / Unit 3";
        return c;
    }

    test::TempDir dir;
    std::string clipBytes;
};

// A fresh FakeAnki has only the Default deck and the stock note types. With every proxy variable
// pointing at a closed port, these calls succeed only by going straight to the address.
TEST_F(AnkiConnectTest, LooksUpAFreshProfileStraightAtTheAddressWhateverTheProxySays) {
    FakeAnki anki;
    const ProxyVariables proxies(closedAddress());
    AnkiConnect client(anki.address());
    EXPECT_EQ(client.version(), 6);
    EXPECT_EQ(client.deckNames(), std::vector<std::string>{"Default"});
    const std::vector<std::string> noteTypes = client.modelNames();
    for (const char* stock : {"Basic", "Basic (and reversed card)", "Cloze"})
        EXPECT_NE(std::find(noteTypes.begin(), noteTypes.end(), stock), noteTypes.end()) << stock;
    EXPECT_EQ(client.modelFieldNames("Basic"), (std::vector<std::string>{"Front", "Back"}));

    const auto requests = anki.requests();
    // One request per call, in order: version, deckNames, modelNames and modelFieldNames.
    ASSERT_EQ(requests.size(), 4u);
    // No "key" unless one is set: the add-on compares it with its own, which is none.
    EXPECT_EQ(requests[0], (json{{"action", "version"}, {"version", 6}, {"params", json::object()}}));
    EXPECT_EQ(requests[1], (json{{"action", "deckNames"}, {"version", 6}, {"params", json::object()}}));
    EXPECT_EQ(requests[3].at("params"), (json{{"modelName", "Basic"}}));
    // Every request is a POST to / over HTTP/1.1 with a JSON content type.
    for (const std::string& head : anki.heads()) {
        EXPECT_TRUE(head.starts_with("POST / HTTP/1.1\r\n")) << head;
        EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << head;
    }
}

// A fresh profile has neither our deck nor our note type: a note goes in once both are made,
// and making them again asks only whether they are there.
TEST_F(AnkiConnectTest, AFreshProfileTakesANoteOnceDeckAndNoteTypeAreMade) {
    FakeAnki anki;
    AnkiConnect client(anki.address());
    const SentenceCard sentence = card();
    const std::string deck = "English::Kestrin Box";
    const std::string ownType(SentenceNoteType::kName);

    // The note type is checked before the deck. With both missing, the error names the note type.
    const ContentError noType = expectContentError([&] { client.addNote(deck, ownType, sentence); });
    EXPECT_EQ(noType.kind(), ContentError::Kind::AnkiNoteTypeMissing);
    EXPECT_EQ(noType.detail(), ownType);

    // Returns true because it created the model. The createModel request carries the five fields
    // in order, the CSS and the single card template from SentenceNoteType.
    EXPECT_TRUE(client.ensureNoteType());
    const json params = anki.requests().back().at("params");
    EXPECT_EQ(anki.requests().back().at("action"), "createModel");
    EXPECT_EQ(params.at("modelName"), SentenceNoteType::kName);
    EXPECT_EQ(params.at("inOrderFields"), (json{"Text", "Audio", "Translation", "Source", "Dictation"}));
    EXPECT_EQ(params.at("css"), SentenceNoteType::kCss);
    EXPECT_EQ(params.at("isCloze"), false);
    EXPECT_EQ(params.at("cardTemplates"), (json::array({{{"Name", SentenceNoteType::kCardName},
                                                         {"Front", SentenceNoteType::kFront},
                                                         {"Back", SentenceNoteType::kBack}}})));

    const ContentError noDeck = expectContentError([&] { client.addNote(deck, ownType, sentence); });
    EXPECT_EQ(noDeck.kind(), ContentError::Kind::AnkiDeckMissing);
    EXPECT_EQ(noDeck.detail(), deck);

    EXPECT_TRUE(client.ensureDeck(deck));
    // After making the nested deck, the fake lists the parent "English" too.
    EXPECT_EQ(anki.decks(), (std::vector<std::string>{"Default", "English", deck}));
    // Counting requests here lets the test show that the repeated ensure calls each sent only a
    // lookup, deckNames or modelNames, and no create. Both calls return false.
    const std::size_t asked = anki.requests().size();
    EXPECT_FALSE(client.ensureDeck(deck));
    EXPECT_FALSE(client.ensureNoteType());
    const std::vector<std::string> actions = anki.actions();
    EXPECT_EQ(std::vector<std::string>(actions.begin() + std::ptrdiff_t(asked), actions.end()),
              (std::vector<std::string>{"deckNames", "modelNames"}));

    // addNote returns the id the add-on assigned, which matches the stored note.
    const std::int64_t id = client.addNote(deck, ownType, sentence);
    const auto notes = anki.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, id);
    EXPECT_EQ(notes[0].deck, deck);
    const SentenceFields fields = sentenceCardFields(sentence);
    // The text is HTML-escaped: the apostrophe becomes &#39;, and <, > and & become entities.
    EXPECT_EQ(notes[0].field("Text"), "It&#39;s &lt;b&gt;late&lt;/b&gt; &amp; dark.");
    EXPECT_EQ(notes[0].field("Audio"), "[sound:" + sentence.clipName + "]");
    EXPECT_EQ(notes[0].field("Translation"), "天黑了。");
    EXPECT_EQ(notes[0].field("Source"), fields[3]);
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print 70 KB of bytes.
    EXPECT_TRUE(anki.media().at(sentence.clipName) == clipBytes);

    // The sound tag is the add-on's to add once it has stored the clip.
    const json note = anki.requests().back().at("params").at("note");
    // Audio is sent empty. The audio entry names Audio as the field that gets the sound tag.
    // Duplicates are refused within the deck only.
    EXPECT_EQ(note.at("fields").at("Audio"), "");
    EXPECT_EQ(note.at("audio").at(0).at("fields"), json{"Audio"});
    EXPECT_EQ(note.at("options").at("allowDuplicate"), false);
    EXPECT_EQ(note.at("options").at("duplicateScope"), "deck");
}

// On a note type that isn't the project's, fields follow fieldPlaces. On Basic, Front gets the
// escaped text with the sound tag appended, and Back gets the translation.
TEST_F(AnkiConnectTest, AnotherNoteTypeGetsTheSentenceAndSoundOnItsFront) {
    FakeAnki anki;
    const SentenceCard sentence = card();
    AnkiConnect(anki.address()).addNote("Default", "Basic", sentence);
    const auto notes = anki.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].field("Front"),
              "It&#39;s &lt;b&gt;late&lt;/b&gt; &amp; dark.[sound:" + sentence.clipName + "]");
    EXPECT_EQ(notes[0].field("Back"), "天黑了。");
}

// Anki reads "[sound:...]" and "[latex]" in fields before HTML: no text from outside forms
// them, nor any tag, in the note Anki keeps; the one sound tag is the clip's.
TEST_F(AnkiConnectTest, MarkupFromOutsideStaysText) {
    struct Case {
        std::string text, translation, title, answer;
    };
    // Markup sits in the text, translation and title; the last case puts a sound tag in a wrong
    // answer word. After escaping, the fields together hold exactly one "[", the clip's own tag,
    // and a "[" in the text appears as &#91;.
    const Case cases[] = {
        {"Play [sound:x.mp3] now", "[sound:../../y.mp3]", "T", ""},
        {"[latex]\\immediate\\write18{id}[/latex]", "[$]x[/$] and [$$]y[/$$]", "[latex]t[/latex]", ""},
        {"<b>bold</b> & [b]", "<img src=x onerror=alert(1)>", "<i>t</i>", "[sound:z.mp3]"},
    };
    FakeAnki anki;
    AnkiConnect client(anki.address());
    // Made first, so addNote uses the project's type with all five fields.
    client.ensureNoteType();
    int n = 0;
    for (const Case& c : cases) {
        SentenceCard sentence = card();
        sentence.noteKey += std::to_string(++n);
        sentence.text = c.text;
        sentence.translation = c.translation;
        sentence.title = c.title;
        if (!c.answer.empty())
            sentence.answer = {{AnswerWord::Kind::Wrong, c.answer, "word"}};
        client.addNote("Default", SentenceNoteType::kName, sentence);
        const FakeAnki::Note note = anki.notes().back();
        std::string all;
        for (const auto& [name, value] : note.fields)
            all += value + "\n";
        EXPECT_EQ(note.field("Audio"), "[sound:" + sentence.clipName + "]") << c.text;
        EXPECT_EQ(std::count(all.begin(), all.end(), '['), 1) << all;
        for (const char* markup : {"<b>", "<i>", "<img"})
            EXPECT_EQ(all.find(markup), std::string::npos) << markup << " in " << all;
        EXPECT_NE(note.field("Text").find("&#91;"), std::string::npos) << note.field("Text");
    }
    // clipName comes from card() before the key suffix, so every case stores the same name. A
    // sound file taken from the text would add a second entry.
    EXPECT_EQ(anki.media().size(), 1u) << "only the clip is stored";
}

// Each expected row gives the target field for Text, Audio, Translation, Source and Dictation, in
// that order, and is empty where none is left. Fitting names are taken whatever their order, for
// example Back after Front or "sound" for Audio. The rest fill the unused fields in order, and
// Audio shares Text's field when none fits: "a","b","c" gives a, a, b, c and nothing.
TEST(AnkiConnectFields, PlacesByNameThenInOrder) {
    using Places = AnkiConnect::FieldPlaces;
    const std::pair<std::vector<std::string>, Places> cases[] = {
        {{"Text", "Audio", "Translation", "Source", "Dictation"},
         {"Text", "Audio", "Translation", "Source", "Dictation"}},
        {{"Front", "Back"}, {"Front", "Front", "Back", "", ""}},
        {{"Back", "Front"}, {"Front", "Front", "Back", "", ""}},
        {{"SENTENCE", "sound", "Meaning", "Notes"}, {"SENTENCE", "sound", "Meaning", "Notes", ""}},
        {{"Expression", "Answer", "Source", "Extra", "More"},
         {"Expression", "Expression", "Answer", "Source", "Extra"}},
        {{"a", "b", "c"}, {"a", "a", "b", "c", ""}},
        {{"Word", "Audio"}, {"Word", "Audio", "", "", ""}},
    };
    for (const auto& [target, places] : cases)
        EXPECT_EQ(AnkiConnect::fieldPlaces(target), places) << json(target).dump();
}

// With a key set, every request carries it. An empty key, which is sent as none, or a wrong key
// against a keyed fake gives AnkiKeyRefused.
TEST_F(AnkiConnectTest, TheKeyGoesWithEveryRequestWhenSet) {
    FakeAnki anki;
    anki.requireKey("s3cret");
    EXPECT_EQ(AnkiConnect(anki.address(), {}, "s3cret").deckNames(), std::vector<std::string>{"Default"});
    EXPECT_EQ(anki.requests().back().at("key"), "s3cret");
    for (const std::string key : {"", "wrong"}) {
        const ContentError e = expectContentError([&] { AnkiConnect(anki.address(), {}, key).deckNames(); });
        EXPECT_EQ(e.kind(), ContentError::Kind::AnkiKeyRefused) << key;
    }
    // The add-on compares keys: one sent where none is set is refused as well.
    FakeAnki keyless;
    EXPECT_EQ(expectContentError([&] { AnkiConnect(keyless.address(), {}, "s3cret").version(); }).kind(),
              ContentError::Kind::AnkiKeyRefused);
}

TEST_F(AnkiConnectTest, RefusalsOfTheAddOnComeAsKindsTheWindowCanWord) {
    using Kind = ContentError::Kind;
    FakeAnki anki;
    AnkiConnect client(anki.address());
    SentenceCard sentence = card();
    client.addNote("Default", "Basic", sentence);
    // Adding the same card to Basic again is refused as a duplicate. The detail is the raw,
    // unescaped text.
    const ContentError duplicate = expectContentError([&] { client.addNote("Default", "Basic", sentence); });
    EXPECT_EQ(duplicate.kind(), Kind::AnkiDuplicateNote);
    EXPECT_EQ(duplicate.detail(), "It's <b>late</b> & dark.");

    client.ensureNoteType();
    // With a new key and whitespace-only text, the refusal is for an empty note, and the note
    // count stays at the single earlier note.
    sentence.noteKey += "#2";
    sentence.text = " \t";
    const ContentError empty =
        expectContentError([&] { client.addNote("Default", SentenceNoteType::kName, sentence); });
    EXPECT_EQ(empty.kind(), Kind::AnkiEmptyNote);
    EXPECT_EQ(anki.notes().size(), 1u);
}

// Answers the add-on gives in states a test cannot make (no profile open, an older version,
// another failure) and answers that are not the add-on's.
TEST_F(AnkiConnectTest, OtherAnswersComeAsKindsTheWindowCanWord) {
    using Kind = ContentError::Kind;
    struct Case {
        const char* name;
        std::string answer; // to addNote
        Kind kind;
        std::string detail; // checked when there is one
    };
    // Known refusal messages map to their own kinds, and any other message becomes AnkiRefused
    // with that message as detail. A body that isn't JSON, lacks result and error, has no numeric
    // note id, or comes with a non-2xx status becomes NotAnkiConnect.
    const Case cases[] = {
        {"no profile", FakeAnki::refused("collection is not available"), Kind::AnkiCollectionClosed, ""},
        {"old add-on", FakeAnki::refused("unsupported action"), Kind::AnkiActionUnsupported, "addNote"},
        {"empty question",
         FakeAnki::refused("The field values you have provided would make an empty question on all cards."),
         Kind::AnkiEmptyCards, "It's <b>late</b> & dark."},
        {"anything else", FakeAnki::refused("disk is full"), Kind::AnkiRefused, "disk is full"},
        {"not JSON", LoopbackServer::response("HTTP/1.1 200 OK", "<html>hello</html>"), Kind::NotAnkiConnect,
         ""},
        {"wrong shape", LoopbackServer::response("HTTP/1.1 200 OK", "{\"ok\":true}"), Kind::NotAnkiConnect,
         ""},
        {"no note id", FakeAnki::ok("yes"), Kind::NotAnkiConnect, ""},
        {"not 2xx",
         LoopbackServer::response("HTTP/1.1 500 Internal Server Error", "{\"result\":1,\"error\":null}"),
         Kind::NotAnkiConnect, ""},
    };
    const SentenceCard sentence = card();
    for (const Case& c : cases) {
        // Only addNote gets the case's body. Returning nullopt leaves other actions, here
        // modelFieldNames, to the fake's own answer.
        FakeAnki anki([&](const json& request) -> std::optional<std::string> {
            if (request.value("action", "") == "addNote")
                return c.answer;
            return std::nullopt;
        });
        const ContentError e =
            expectContentError([&] { AnkiConnect(anki.address()).addNote("Default", "Basic", sentence); });
        EXPECT_EQ(e.kind(), c.kind) << c.name;
        if (!c.detail.empty()) {
            EXPECT_EQ(e.detail(), c.detail) << c.name;
        }
    }

    const std::string closed = closedAddress();
    // A refused connection becomes AnkiNotListening, with the address as detail.
    const ContentError notListening = expectContentError([&] { AnkiConnect(closed).version(); });
    EXPECT_EQ(notListening.kind(), Kind::AnkiNotListening);
    EXPECT_EQ(notListening.detail(), closed);

    FakeAnki anki;
    SentenceCard noClip = sentence;
    noClip.clipPath = (dir / "gone.mp3").string();
    const ContentError missing =
        expectContentError([&] { AnkiConnect(anki.address()).addNote("Default", "Basic", noClip); });
    EXPECT_EQ(missing.kind(), Kind::CardClipUnreadable);
    EXPECT_EQ(missing.detail(), "It's <b>late</b> & dark.");
    // Only modelFieldNames was sent: the clip is read before addNote, so a missing file never
    // leaves a note without audio.
    EXPECT_EQ(anki.actions(), std::vector<std::string>{"modelFieldNames"});
}

TEST_F(AnkiConnectTest, AStoppedTokenCancelsTheCall) {
    FakeAnki anki;
    std::stop_source stop;
    // Stopped before the call is made, so version throws HttpError marked cancelled rather than a
    // ContentError.
    stop.request_stop();
    AnkiConnect client(anki.address(), stop.get_token());
    try {
        client.version();
        FAIL() << "a stopped call went through";
    } catch (const HttpError& e) {
        EXPECT_TRUE(e.cancelled());
    }
}

} // namespace
} // namespace kb
