#include "content/AnkiConnect.h"

#include "content/ContentError.h"
#include "content/HttpError.h"
#include "content/SentenceNoteType.h"
#include "tests/support/FakeAnki.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <unistd.h>

namespace kb {
namespace {

using nlohmann::json;
using test::answers;
using test::FakeAnki;
using test::LoopbackServer;
using test::ServerConnection;

std::string base64Decoded(const std::string& text) {
    std::string out(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    out.resize(std::size_t(length) - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0));
    return out;
}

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
    std::uint16_t port = 0;
    ::close(test::listenOnLoopback(port));
    return "http://127.0.0.1:" + std::to_string(port);
}

// Sets the proxy variables for the test and puts them back after.
class ProxyVariables {
public:
    explicit ProxyVariables(const std::string& proxy) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, proxy.c_str(), 1);
        }
        ::unsetenv("no_proxy");
    }
    ~ProxyVariables() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }

private:
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class AnkiConnectTest : public ::testing::Test {
protected:
    SentenceCard card() {
        SentenceCard c;
        c.noteKey = "unit3/a#1";
        c.clipName = mediaNameForKey(c.noteKey);
        c.clipPath = (dir / "clip.mp3").string();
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

TEST_F(AnkiConnectTest, LooksUpVersionAndDecksStraightAtTheAddressWhateverTheProxySays) {
    FakeAnki anki(answers({{"version", FakeAnki::ok(6)},
                           {"deckNames", FakeAnki::ok({"Default", "English::Kestrin Box"})},
                           {"modelNames", FakeAnki::ok({"Basic", "Cloze"})},
                           {"modelFieldNames", FakeAnki::ok({"Front", "Back"})}}));
    const ProxyVariables proxies(closedAddress());
    AnkiConnect client(anki.address());
    EXPECT_EQ(client.version(), 6);
    EXPECT_EQ(client.deckNames(), (std::vector<std::string>{"Default", "English::Kestrin Box"}));
    EXPECT_EQ(client.modelNames(), (std::vector<std::string>{"Basic", "Cloze"}));
    EXPECT_EQ(client.modelFieldNames("Basic"), (std::vector<std::string>{"Front", "Back"}));

    const auto requests = anki.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], (json{{"action", "version"}, {"version", 6}, {"params", json::object()}}));
    EXPECT_EQ(requests[1], (json{{"action", "deckNames"}, {"version", 6}, {"params", json::object()}}));
    EXPECT_EQ(requests[3].at("params"), (json{{"modelName", "Basic"}}));
    for (const std::string& head : anki.heads()) {
        EXPECT_TRUE(head.starts_with("POST / HTTP/1.1\r\n")) << head;
        EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << head;
    }
}

TEST_F(AnkiConnectTest, CreatesTheNoteTypeOnlyWhenAnkiLacksIt) {
    FakeAnki without(
        answers({{"modelNames", FakeAnki::ok({"Basic"})}, {"createModel", FakeAnki::ok(json::object())}}));
    EXPECT_TRUE(AnkiConnect(without.address()).ensureNoteType());
    ASSERT_EQ(without.actions(), (std::vector<std::string>{"modelNames", "createModel"}));
    const json params = without.requests()[1].at("params");
    EXPECT_EQ(params.at("modelName"), SentenceNoteType::kName);
    EXPECT_EQ(params.at("inOrderFields"), (json{"Text", "Audio", "Translation", "Source", "Dictation"}));
    EXPECT_EQ(params.at("css"), SentenceNoteType::kCss);
    EXPECT_EQ(params.at("isCloze"), false);
    EXPECT_EQ(params.at("cardTemplates"), (json::array({{{"Name", SentenceNoteType::kCardName},
                                                         {"Front", SentenceNoteType::kFront},
                                                         {"Back", SentenceNoteType::kBack}}})));

    FakeAnki with(answers({{"modelNames", FakeAnki::ok({"Basic", std::string(SentenceNoteType::kName)})}}));
    EXPECT_FALSE(AnkiConnect(with.address()).ensureNoteType());
    EXPECT_EQ(with.actions(), (std::vector<std::string>{"modelNames"}));
}

TEST_F(AnkiConnectTest, AddNoteSendsTheClipAndTheEscapedFields) {
    const std::vector<std::string> ours(kSentenceFieldNames.begin(), kSentenceFieldNames.end());
    FakeAnki anki(
        answers({{"modelFieldNames", FakeAnki::ok(ours)}, {"addNote", FakeAnki::ok(1700000000123)}}));
    const SentenceCard sentence = card();
    EXPECT_EQ(AnkiConnect(anki.address()).addNote("English::Kestrin Box", SentenceNoteType::kName, sentence),
              1700000000123);

    ASSERT_EQ(anki.actions(), (std::vector<std::string>{"modelFieldNames", "addNote"}));
    const json note = anki.requests()[1].at("params").at("note");
    EXPECT_EQ(note.at("deckName"), "English::Kestrin Box");
    EXPECT_EQ(note.at("modelName"), SentenceNoteType::kName);
    const SentenceFields fields = sentenceCardFields(sentence);
    EXPECT_EQ(note.at("fields"), (json{{"Text", "It&#39;s &lt;b&gt;late&lt;/b&gt; &amp; dark."},
                                       {"Audio", ""},
                                       {"Translation", "天黑了。"},
                                       {"Source", fields[3]},
                                       {"Dictation", ""}}));
    EXPECT_EQ(note.at("options").at("allowDuplicate"), false);
    ASSERT_EQ(note.at("audio").size(), 1u);
    const json& audio = note.at("audio")[0];
    EXPECT_EQ(audio.at("filename"), sentence.clipName);
    EXPECT_EQ(audio.at("fields"), json{"Audio"});
    EXPECT_TRUE(base64Decoded(audio.at("data")) == clipBytes);
}

TEST_F(AnkiConnectTest, AnotherNoteTypeGetsTheSentenceAndSoundOnItsFront) {
    FakeAnki anki(
        answers({{"modelFieldNames", FakeAnki::ok({"Front", "Back"})}, {"addNote", FakeAnki::ok(7)}}));
    EXPECT_EQ(AnkiConnect(anki.address()).addNote("Default", "Basic", card()), 7);
    const json note = anki.requests().at(1).at("params").at("note");
    EXPECT_EQ(note.at("fields"),
              (json{{"Front", "It&#39;s &lt;b&gt;late&lt;/b&gt; &amp; dark."}, {"Back", "天黑了。"}}));
    EXPECT_EQ(note.at("audio")[0].at("fields"), json{"Front"});
}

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

TEST_F(AnkiConnectTest, FailuresComeAsKindsTheWindowCanWord) {
    using Kind = ContentError::Kind;
    struct Case {
        const char* name;
        std::string answer; // to addNote; modelFieldNames answers as usual
        Kind kind;
        std::string detail;
    };
    const Case cases[] = {
        {"Anki's error", FakeAnki::refused("deck was not found: Gone"), Kind::AnkiRefused,
         "deck was not found: Gone"},
        {"duplicate", FakeAnki::refused("cannot create note because it is a duplicate"),
         Kind::AnkiDuplicateNote, "It's <b>late</b> & dark."},
        {"not JSON", LoopbackServer::response("HTTP/1.1 200 OK", "<html>hello</html>"), Kind::NotAnkiConnect,
         ""},
        {"wrong shape", LoopbackServer::response("HTTP/1.1 200 OK", "{\"ok\":true}"), Kind::NotAnkiConnect,
         ""},
        {"no note id", FakeAnki::ok("yes"), Kind::NotAnkiConnect, ""},
        {"not 2xx", LoopbackServer::response("HTTP/1.1 403 Forbidden", "{\"result\":1,\"error\":null}"),
         Kind::NotAnkiConnect, ""},
    };
    const SentenceCard sentence = card();
    for (const Case& c : cases) {
        FakeAnki anki(answers({{"modelFieldNames", FakeAnki::ok({"Front", "Back"})}, {"addNote", c.answer}}));
        const ContentError e =
            expectContentError([&] { AnkiConnect(anki.address()).addNote("D", "Basic", sentence); });
        EXPECT_EQ(e.kind(), c.kind) << c.name;
        if (!c.detail.empty()) {
            EXPECT_EQ(e.detail(), c.detail) << c.name;
        }
    }

    const std::string closed = closedAddress();
    const ContentError notListening = expectContentError([&] { AnkiConnect(closed).version(); });
    EXPECT_EQ(notListening.kind(), Kind::AnkiNotListening);
    EXPECT_EQ(notListening.detail(), closed);

    FakeAnki anki(answers({{"modelFieldNames", FakeAnki::ok({"Front", "Back"})}}));
    SentenceCard noClip = sentence;
    noClip.clipPath = (dir / "gone.mp3").string();
    const ContentError missing =
        expectContentError([&] { AnkiConnect(anki.address()).addNote("D", "Basic", noClip); });
    EXPECT_EQ(missing.kind(), Kind::CardClipUnreadable);
    EXPECT_EQ(missing.detail(), "It's <b>late</b> & dark.");
    EXPECT_EQ(anki.actions(), std::vector<std::string>{"modelFieldNames"});
}

TEST_F(AnkiConnectTest, AStoppedTokenCancelsTheCall) {
    FakeAnki anki(answers({{"version", FakeAnki::ok(6)}}));
    std::stop_source stop;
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
