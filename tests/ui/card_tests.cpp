/*
 * Drives the main window end to end with a sample course article open, and checks the cards made
 * from its sentences: an .apkg deck written to a temporary folder, notes sent to a FakeAnki at its
 * address, and the Anki address and key taken through the settings dialog. The SentenceCards
 * fixture opens the article in SetUp and waits for its transcript, so every test starts with
 * sentences loaded. Card work runs asynchronously, so each test triggers it and then polls
 * finished() before reading results. Clip lengths are measured by decoding the MP3 bytes with
 * GStreamer in decodedMs.
 */
#include "UiTestSupport.h"

#include "content/ContentError.h"
#include "content/SentenceCard.h"
#include "content/SentenceNoteType.h"
#include "tests/support/AnkiPackageReader.h"
#include "tests/support/FakeAnki.h"
#include "ui/AppSettings.h"
#include "ui/ArticleController.h"
#include "ui/CardActions.h"
#include "ui/CardController.h"
#include "ui/ErrorText.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/SecretStore.h"
#include "ui/SentenceController.h"
#include "ui/SettingsDialog.h"
#include "ui/TranscriptModel.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace kb;
using namespace kb::test;
using nlohmann::json;

namespace {

// Comes from a build-time macro; SetUp points the services' sample course at it.
const QString kCourse = QStringLiteral(KB_DEMO_COURSE_DIR);
// Opened in SetUp by its title in the catalogue tree; every note's source field must contain it.
const QString kArticle = QStringLiteral("认识新同学");
// A clip is as long as its sentence and padding, give or take what the encoder rounds to.
constexpr double kClipLengthSlackMs = 20;

// How long an encoded clip plays, decoded by GStreamer to the last sample.
double decodedMs(const QByteArray& clip, const QString& folder) {
    // The clip goes to a file because the pipeline reads it through filesrc; an earlier clip.mp3
    // in the folder is overwritten.
    const QString path = folder + QStringLiteral("/clip.mp3");
    QFile file(path);
    // A failed open or short write returns -1, which no expected length can match.
    if (!file.open(QIODevice::WriteOnly) || file.write(clip) != clip.size())
        return -1;
    file.close();
    // decodebin picks the decoder and the caps force mono 16-bit little-endian samples, so each
    // frame is two bytes; sync=false lets appsink hand samples over as fast as they decode rather
    // than in real time.
    GstElement* pipeline = gst_parse_launch(
        ("filesrc location=\"" + path.toStdString() +
         "\" ! decodebin ! audioconvert ! audio/x-raw,format=S16LE,channels=1 ! appsink name=out sync=false")
            .c_str(),
        nullptr);
    // gst_bin_get_by_name returns a new reference, which is dropped below along with the pipeline.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::uint64_t frames = 0;
    int rate = 0;
    // The loop ends when no sample comes: at end of stream, or after 10 s with nothing decoded.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // Mono S16 means bytes divided by 2 give the frame count.
        frames += gst_buffer_get_size(buffer) / 2;
        // The rate is read from each sample's caps, so the last sample's rate is the one used.
        gst_structure_get_int(gst_caps_get_structure(gst_sample_get_caps(sample), 0), "rate", &rate);
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    // For example, 88200 frames at 44100 Hz give 2000 ms; if no sample ever arrived, rate stays 0
    // and the result is -1.
    return rate > 0 ? double(frames) * 1000.0 / rate : -1;
}

// Each test gets a fresh window, fake services and temporary output folder; the accessors below
// dereference findChild without a null check, so they assume the window built each part.
class SentenceCards : public ::testing::Test {
protected:
    // Fake services: boxes records every error and info message the window would show, and folders
    // gives the config and state paths.
    TestServices env;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;
    // Holds the exported deck and the decoded clip files; removed when the fixture is destroyed.
    QTemporaryDir out;

    // The window is shown and made active before the driver wraps it; the catalogue must be loaded
    // before the article can be double-clicked, and the wait covers both the opening and the
    // transcript, printing the status line if it times out.
    void SetUp() override {
        env.sampleCourse = kCourse;
        window = std::make_unique<MainWindow>(env.services());
        window->show();
        QApplication::setActiveWindow(window.get());
        ui = std::make_unique<WindowDriver>(*window);
        ASSERT_TRUE(ui->waitForCatalogue());
        ui->doubleClickArticle(kArticle);
        ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening() && sentences().hasTranscript(); }, 10000))
            << ui->status.text().toStdString();
    }
    // findChild by type returns the first match under the window.
    SentenceController& sentences() const { return *window->findChild<SentenceController*>(); }
    CardActions& cards() const { return *window->findChild<CardActions*>(QStringLiteral("cardActions")); }
    CardController& maker() const {
        return *window->findChild<CardController*>(QStringLiteral("cardController"));
    }
    TranscriptModel& list() const { return *window->findChild<TranscriptModel*>(); }
    // A new AppSettings over the test's config and state folders on each call; the tests set
    // values through it and expect the window to act on them.
    AppSettings settings() const { return AppSettings(env.folders().config, env.folders().state); }
    // The card controller no longer busy; callers pair it with a second condition when the work
    // may not have started yet.
    bool finished() const { return !maker().busy(); }
    // No bounds check: the index must name an existing cue.
    std::string cueText(int index) const { return sentences().cues()[std::size_t(index)].text; }
};

// The stars of a sample course article as an .apkg: two notes with the sentence, its source and
// the dictation answer, and each clip as long as its sentence and the padding.
TEST_F(SentenceCards, TheStarsOfAFileMakeADeckWithTheirClips) {
    // Sentences 1 and 2 are starred; a ThisFile export takes exactly these, so two notes and two
    // clips are expected.
    list().setHard(1, true);
    list().setHard(2, true);
    const QString answer = QStringLiteral("nice to meet");
    // The answer is kept per audio path and sentence index, so only the note for sentence 2 should
    // carry it.
    settings().setDictationAnswer(ui->playback.audioPath(), 2, answer);
    const QString deck = out.filePath(QStringLiteral("stars.apkg"));
    cards().exportDeck(CardActions::Scope::ThisFile, deck);
    ASSERT_TRUE(waitFor([&] { return finished(); }, 30000));
    ASSERT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    // The status line must open with the exported-card message for a count of 2.
    EXPECT_TRUE(ui->status.text().startsWith(QStringLiteral("已导出 2 张卡片")))
        << ui->status.text().toStdString();

    // unzipEntries maps each zip entry name to its bytes; collection.anki2 holds the notes and
    // media is a JSON object from numbered entry names to media file names.
    const std::map<std::string, std::string> package = unzipEntries(deck.toStdString());
    const auto notes = AnkiCollectionReader(package.at("collection.anki2")).noteFields();
    ASSERT_EQ(notes.size(), 2u);
    const json mediaMap = json::parse(package.at("media"));
    ASSERT_EQ(mediaMap.size(), 2u);
    const AppSettings::CardChoice padding = settings().cardChoice();
    // Field order checked here: 0 the escaped sentence text, 1 the sound tag, 3 the source holding
    // the article title, 4 the dictation answer.
    for (const int index : {1, 2}) {
        SCOPED_TRACE(index);
        // Notes are matched by their text, not by their order in the collection.
        const auto note = std::find_if(notes.begin(), notes.end(), [&](const auto& fields) {
            return fields[0] == escapedFieldText(cueText(index));
        });
        ASSERT_NE(note, notes.end()) << cueText(index);
        const std::string& sound = (*note)[1];
        ASSERT_TRUE(sound.starts_with("[sound:") && sound.ends_with("]")) << sound;
        // Strips "[sound:" (7 characters) and the closing "]": "[sound:a.mp3]" has size 13, so
        // substr(7, 5) gives "a.mp3".
        const std::string clipName = sound.substr(7, sound.size() - 8);
        std::string entry;
        // Reverse lookup from file name to entry number; if no name matches, entry stays empty and
        // the next assertion fails.
        for (const auto& [number, name] : mediaMap.items())
            if (name == clipName)
                entry = number;
        ASSERT_TRUE(package.contains(entry)) << clipName;
        const std::string& clip = package.at(entry);
        const Sentence& s = sentences().sentences()[std::size_t(index)];
        // The clip spans the sentence plus both paddings: a sentence from 1200 to 3400 ms with 250
        // ms before and after should decode to 2700 ms, within 20 ms either way.
        const double expectedMs = double(s.endMs - s.startMs + padding.padBeforeMs + padding.padAfterMs);
        EXPECT_NEAR(decodedMs(QByteArray::fromStdString(clip), out.path()), expectedMs, kClipLengthSlackMs);
        EXPECT_NE((*note)[3].find(kArticle.toStdString()), std::string::npos) << (*note)[3];
        // The stored answer "nice to meet" shows up in field 4 of note 2; note 1 has an empty
        // answer.
        if (index == 2)
            EXPECT_NE((*note)[4].find("meet"), std::string::npos) << (*note)[4];
        else
            EXPECT_EQ((*note)[4], "");
    }
}

// K sends the sentence the player is in to the running Anki, with its clip, even to a fresh
// profile, which lacks our deck and note type; the list shows it sent. Sending it again finds
// it there; Anki closed is said plainly.
TEST_F(SentenceCards, KSendsTheCurrentSentenceToAFreshAnki) {
    // The fake answers AnkiConnect-style requests at its own address and records each request,
    // deck, note and media file.
    FakeAnki anki;
    settings().setAnkiAddress(QString::fromStdString(anki.address()));
    auto& listView = *window->findChild<QTreeView*>(QStringLiteral("transcriptList"));
    // The card column stays hidden while no sentence has been sent.
    EXPECT_TRUE(listView.isColumnHidden(TranscriptModel::CardColumn))
        << "no width for a mark no sentence has";
    // The send action works on the sentence the player is in, so playback must reach sentence 1
    // first.
    sentences().playSentence(1);
    ASSERT_TRUE(waitFor([&] { return sentences().targetIndex() == 1; }));
    window->findChild<QAction*>(QStringLiteral("actionSendToAnki"))->trigger();
    // finished() alone could hold before the send starts, so the wait also needs a request to have
    // arrived.
    ASSERT_TRUE(waitFor([&] { return finished() && !anki.requests().empty(); }, 30000));
    ASSERT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();

    // The exact request order against a fresh profile: look for the note type, create it, look for
    // the deck, create it, read the note type's fields, then add the note.
    const std::vector<std::string> expected = {"modelNames", "createModel",     "deckNames",
                                               "createDeck", "modelFieldNames", "addNote"};
    EXPECT_EQ(anki.actions(), expected);
    // The fake starts with only the Default deck, so the second name was created by the send.
    EXPECT_EQ(anki.decks(), (std::vector<std::string>{"Default", "Kestrin Box"}));
    const auto notes = anki.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].deck, "Kestrin Box");
    EXPECT_EQ(notes[0].noteType, std::string(SentenceNoteType::kName));
    EXPECT_EQ(notes[0].field("Text"), escapedFieldText(cueText(1)));
    const std::string sound = notes[0].field("Audio");
    ASSERT_TRUE(sound.starts_with("[sound:") && sound.ends_with("]")) << sound;
    const std::string clip = anki.media().at(sound.substr(7, sound.size() - 8));
    // Over 500 ms only shows a real clip was attached, not its exact length.
    EXPECT_GT(decodedMs(QByteArray::fromStdString(clip), out.path()), 500.0);
    // The sent mark is kept in settings per audio path and sentence index, and the list shows it
    // as a tooltip in the now visible card column.
    EXPECT_TRUE(settings().sentToAnki(ui->playback.audioPath()).contains(1));
    EXPECT_EQ(list().index(1, TranscriptModel::CardColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("已发送到 Anki"));
    EXPECT_FALSE(listView.isColumnHidden(TranscriptModel::CardColumn));

    // A second send of the same sentence must end in more requests than the first round, report
    // one card already in Anki and add no note.
    cards().sendSentence(1);
    ASSERT_TRUE(waitFor([&] { return finished() && anki.actions().size() > expected.size(); }, 30000));
    EXPECT_TRUE(ui->status.text().contains(QStringLiteral("1 张 Anki 里已有")))
        << ui->status.text().toStdString();
    EXPECT_EQ(anki.notes().size(), 1u);
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();

    // Nothing listening: a message that says what to do.
    settings().setAnkiAddress(QStringLiteral("http://127.0.0.1:9"));
    // With nothing at the address, the error box text must tell the learner to open Anki.
    cards().sendSentence(2);
    ASSERT_TRUE(waitFor([&] { return finished() && !env.boxes.errors.isEmpty(); }, 30000));
    EXPECT_TRUE(env.boxes.errors.last().contains(QStringLiteral("请打开 Anki")))
        << env.boxes.errors.last().toStdString();
}

// Finds a child by object name and throws when it is missing, so a renamed widget fails the test
// with its name instead of dereferencing null.
template <typename T> T& part(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no part ") + name);
    return *found;
}

// Where AnkiConnect answers and its API key are set on the cards page: an address that is none
// keeps the dialog open, the key goes with every request and into no file, and a wrong one
// is refused in the learner's words.
TEST_F(SentenceCards, TheAnkiAddressAndKeyComeFromTheSettings) {
    // The key would go to the desktop's store: the test's session bus has none (see CMakeLists).
    ASSERT_FALSE(SecretStore().available()) << "run under a session bus without a secret store";
    // Neither key may appear in any file the program writes; the end of the test scans for both.
    const QString key = QStringLiteral("ak-5Rw9-only-in-memory");
    const QString wrongKey = QStringLiteral("ak-wrong-7Tq2");
    FakeAnki anki;
    // The fake refuses every request whose key differs from this one.
    anki.requireKey(key.toStdString());
    // Opens settings through its action and switches to the cards page; the references taken below
    // are reused after a second call, so the test relies on the window keeping one settingsDialog.
    const auto openCardsPage = [&]() -> SettingsDialog& {
        part<QAction>(*window, "actionSettings").trigger();
        auto& dialog = part<SettingsDialog>(*window, "settingsDialog");
        part<QTabWidget>(dialog, "settingsPages").setCurrentWidget(&part<QWidget>(dialog, "cardsPage"));
        return dialog;
    };
    SettingsDialog& dialog = openCardsPage();
    auto& address = part<QLineEdit>(dialog, "ankiAddress");
    auto& keyField = part<QLineEdit>(dialog, "ankiKey");
    auto& message = part<QLabel>(dialog, "cardsAnkiMessage");
    QPushButton* ok = part<QDialogButtonBox>(dialog, "settingsButtons").button(QDialogButtonBox::Ok);
    EXPECT_EQ(keyField.echoMode(), QLineEdit::Password);
    // One without a scheme, one with a non-http scheme and one without a host: each keeps the
    // dialog open, and the message shows an example address.
    for (const char* bad : {"127.0.0.1:8765", "ftp://127.0.0.1:8765", "http://"}) {
        address.setText(QString::fromUtf8(bad));
        ok->click();
        EXPECT_TRUE(dialog.isVisible()) << bad;
        EXPECT_TRUE(message.text().contains(QStringLiteral("http://127.0.0.1:8765")))
            << message.text().toStdString();
    }
    // A trailing slash is accepted; the stored address has it removed.
    address.setText(QString::fromStdString(anki.address()) + u'/');
    QTest::keyClicks(&keyField, wrongKey);
    // With no secret store, a note tells the learner the key lasts this run only.
    EXPECT_TRUE(part<QLabel>(dialog, "ankiKeyStoreNote").isVisible())
        << "without a store the key lasts this run only";
    ok->click();
    ASSERT_FALSE(dialog.isVisible());
    EXPECT_EQ(settings().ankiAddress(), QString::fromStdString(anki.address()));

    sentences().playSentence(1);
    ASSERT_TRUE(waitFor([&] { return sentences().targetIndex() == 1; }));
    cards().sendSentence(1);
    // The refused key ends in the AnkiKeyRefused error text, and the last request carried the
    // typed key in its key field.
    ASSERT_TRUE(waitFor([&] { return finished() && !env.boxes.errors.isEmpty(); }, 30000));
    EXPECT_EQ(env.boxes.errors.last(),
              ErrorText::of(ContentError::withDetail(ContentError::Kind::AnkiKeyRefused, {})));
    EXPECT_EQ(anki.requests().back().value("key", ""), wrongKey.toStdString());

    // The typed address and key are tried at once by reading Anki's decks.
    openCardsPage();
    // The wrong key is still in the field within the same run.
    EXPECT_EQ(keyField.text(), wrongKey);
    keyField.clear();
    QTest::keyClicks(&keyField, key);
    // Reading Anki's decks tries the typed address and key at once; the fake holds only Default,
    // so the message reports one deck.
    part<QPushButton>(dialog, "cardsReadAnki").click();
    ASSERT_TRUE(
        waitFor([&] { return finished() && message.text().contains(QStringLiteral("1 个牌组")); }, 30000))
        << message.text().toStdString();
    ok->click();
    ASSERT_FALSE(dialog.isVisible());
    // Any error box after this point would mean the corrected key did not take effect.
    const int errors = int(env.boxes.errors.size());
    cards().sendSentence(1);
    ASSERT_TRUE(waitFor([&] { return finished() && anki.notes().size() == 1; }, 30000))
        << env.boxes.errors.join(u'\n').toStdString();
    EXPECT_EQ(env.boxes.errors.size(), errors);
    EXPECT_EQ(anki.requests().back().value("key", ""), key.toStdString());

    // The driver goes before the window it refers to; then every file under the user folder,
    // hidden ones included, is read into one buffer.
    ui.reset();
    window.reset();
    QByteArray files;
    QDirIterator all(env.userFolder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        QFile file(all.next());
        if (file.open(QIODevice::ReadOnly))
            files += file.readAll();
    }
    // Something must have been written, or the absence of the keys would prove nothing.
    EXPECT_FALSE(files.isEmpty());
    EXPECT_FALSE(files.contains(key.toUtf8()));
    EXPECT_FALSE(files.contains(wrongKey.toUtf8()));
}

} // namespace
