// Texts without times aligned with real recordings, and drafts where there is no text: an
// article's page, a text file beside a file of the learner's own, the cache that lets a stopped
// job go on, and a missing speech model.
#include "UiTestSupport.h"

#include "LessonServer.h"

#include "audio/AudioPlayer.h"
#include "tests/speechcorpus/SpeechCorpus.h"
#include "ui/AlignmentController.h"
#include "ui/ArticleController.h"
#include "ui/BrowserPane.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"
#include "ui/TranscriptModel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTime>
#include <QTreeView>
#include <QWebEngineScript>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;
namespace corpus = kb::speechcorpus;

namespace {

constexpr qint64 kAlignedWithinMs = 100;
constexpr qint64 kPausedEarliestMs = 300;
constexpr qint64 kLandingMs = 50;
// A speech job on a few sentences takes seconds; the sanitizer builds are slower still.
constexpr int kSpeechWaitMs = 180000;

class SpeechAlignmentTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;
    corpus::Recording recording;

    void SetUp() override {
        if (const auto why = corpus::missing())
            GTEST_SKIP() << "no real speech here: " << *why;
        try {
            env.speechModel.check();
        } catch (const std::exception& e) {
            GTEST_SKIP() << e.what();
        }
        env.speechJobs = true;
    }
    void startWindow() {
        ui.reset();
        window = std::make_unique<MainWindow>(env.services());
        ui = std::make_unique<WindowDriver>(*window);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    // count English sentences read one after another, as a WAV file's bytes.
    QByteArray speech(std::size_t count, std::uint32_t seed) {
        recording = corpus::join(corpus::prompts(corpus::Speaker::Allison, count, seed), seed);
        const QString wav = env.userFolder.filePath(QStringLiteral("corpus.wav"));
        corpus::writeWav(wav.toStdString(), recording);
        return fileBytes(wav);
    }
    SentenceController& sentences() const {
        return *window->findChild<SentenceController*>(QStringLiteral("sentenceController"));
    }
    bool waitForSpeech() {
        return waitFor([&] { return !sentences().isListening() && sentences().hasTranscript(); },
                       kSpeechWaitMs);
    }
    QString note() const { return ui->note.text(); }
    QStringList listed() const {
        auto* list = window->findChild<QTreeView*>(QStringLiteral("transcriptList"));
        QStringList out;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            out << list->model()->index(row, TranscriptModel::TextColumn).data().toString();
        return out;
    }
    QVariant inPage(const QString& script) {
        QVariant result;
        bool done = false;
        ui->articleView.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                              [&](const QVariant& v) {
                                                  result = v;
                                                  done = true;
                                              });
        waitFor([&] { return done; });
        return result;
    }
    void writeLocal(const QByteArray& bytes, const QString& name) const {
        QFile file(env.dataFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray textOf(const corpus::Recording& r) const {
        QByteArray text;
        for (const std::string& sentence : r.texts)
            text += QByteArray::fromStdString(sentence) + ' ';
        return text;
    }
};

TEST_F(SpeechAlignmentTest, AnArticlesPageWithoutATranscriptIsAlignedWithItsRecording) {
    const QByteArray wav = speech(4, 11);
    std::string page = "<html><body><h1 data-cue=\"1\" id=c1>" + recording.texts[0] + "</h1>";
    for (std::size_t i = 1; i < recording.texts.size(); ++i)
        page += "<p><span data-cue=\"" + std::to_string(i + 1) + "\" id=c" + std::to_string(i + 1) + ">" +
                recording.texts[i] + "</span><span class=zh>中文翻译。</span></p>";
    LessonServer server(wav, page + "</body></html>");
    env.serverBase = QString::fromStdString(server.base());
    startWindow();
    ASSERT_TRUE(ui->waitForCatalogue());
    ui->doubleClickArticle(QStringLiteral("Lesson 7"));
    ASSERT_TRUE(waitFor([&] { return ui->playback.playState() == PlayState::NeedDownload; }));
    ui->click(ui->playButton);
    ASSERT_TRUE(waitForSpeech()) << note().toStdString();

    const std::vector<Cue>& cues = sentences().cues();
    ASSERT_EQ(cues.size(), recording.texts.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        EXPECT_NEAR(cues[i].startMs, recording.startsMs[i], kAlignedWithinMs) << "sentence " << i + 1;
        EXPECT_FALSE(sentences().isUnplaced(int(i)));
    }
    EXPECT_FALSE(sentences().isDraft());
    EXPECT_EQ(listed().first(), QString::fromStdString(recording.texts[0])) << "the panel lists the text";

    // The sentence being spoken is marked in the page, and a click there plays its sentence.
    ui->click(ui->playButton);
    ASSERT_TRUE(waitFor([&] { return ui->playback.player().isPlaying(); }));
    sentences().playSentence(2);
    ASSERT_TRUE(waitFor([&] {
        return inPage(QStringLiteral("(document.querySelector('.kb-current-cue') || {id: ''}).id"))
                   .toString() == u"c3";
    }));
    inPage(QStringLiteral("document.getElementById('c2').click(); true"));
    ASSERT_TRUE(waitFor([&] { return sentences().currentIndex() == 1; }));
    EXPECT_NEAR(ui->playback.player().positionMs(), cues[1].startMs, kLandingMs);
}

TEST_F(SpeechAlignmentTest, ATextFileBesideALocalRecordingIsAlignedAndAClosedJobGoesOnNextTime) {
    startWindow();
    const QByteArray wav = speech(12, 5);
    writeLocal(wav, QStringLiteral("reading.wav"));
    // As a learner has it: the text in one paragraph, with a sentence the speaker left out.
    QByteArray text = textOf(recording);
    text.insert(0, "This sentence was never read aloud by anyone. ");
    writeLocal(text, QStringLiteral("reading.txt"));

    // Closed while the recogniser is at work: the cache holds whole files only.
    window->openLocalAudio(env.dataFile(QStringLiteral("reading.wav")));
    ASSERT_TRUE(waitFor([&] { return note().contains(QStringLiteral("正在对齐文本")); }, kSpeechWaitMs))
        << note().toStdString();
    const QString tone = env.dataFile(QStringLiteral("tone.wav"));
    writeToneStretchesWav(tone.toStdString(), kSpokenTones);
    window->openLocalAudio(tone);
    EXPECT_FALSE(sentences().isListening()) << "the window did not wait for the recogniser";
    // The stopped job ends on its own, keeping what it heard.
    auto* speech = window->findChild<AlignmentController*>(QStringLiteral("alignmentController"));
    ASSERT_TRUE(waitFor([&] { return speech->isIdle(); }, kSpeechWaitMs));
    const QDir cache(env.cacheFile(QStringLiteral("speech")));
    // What each file's job heard (the tone got a draft job of its own), and nothing else.
    const QStringList kept = cache.entryList(QDir::Files);
    EXPECT_EQ(kept.filter(QRegularExpression(QStringLiteral("^[0-9a-f]{40}\\.heard$"))), kept);
    EXPECT_EQ(kept.size(), 2) << kept.join(u' ').toStdString();

    window->openLocalAudio(env.dataFile(QStringLiteral("reading.wav")));
    ASSERT_TRUE(waitForSpeech()) << note().toStdString();
    const std::vector<Cue>& cues = sentences().cues();
    ASSERT_EQ(cues.size(), recording.texts.size() + 1);
    EXPECT_TRUE(sentences().isUnplaced(0)) << "the sentence not in the recording";
    EXPECT_TRUE(note().endsWith(QStringLiteral("句未能对齐，按停顿标出"))) << note().toStdString();
    EXPECT_FALSE(ui->status.text().contains(QStringLiteral("对齐"))) << "a note, not the program's status";
    // The others are placed by the speech, or, where it is unsure (a word not in its
    // dictionary, say), by the pauses, as the pause finder marks them.
    for (std::size_t i = 0; i < recording.texts.size(); ++i) {
        const qint64 startMs = cues[i + 1].startMs;
        if (sentences().isUnplaced(int(i + 1))) {
            EXPECT_GE(startMs, recording.startsMs[i] - kPausedEarliestMs) << "sentence " << i + 1;
            EXPECT_LE(startMs, recording.startsMs[i]) << "sentence " << i + 1;
        } else {
            EXPECT_NEAR(startMs, recording.startsMs[i], kAlignedWithinMs) << "sentence " << i + 1;
        }
    }
}

TEST_F(SpeechAlignmentTest, RollUpCaptionsGetTheirTimesFromTheSpeech) {
    startWindow();
    writeLocal(speech(4, 17), QStringLiteral("captions.wav"));
    // As a video site's captions come: each line shown again under the next one, the times
    // those of the screen, well after the words are said.
    constexpr qint64 kScreenLateMs = 450;
    const auto clock = [](qint64 ms) {
        return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
    };
    QByteArray captions = "WEBVTT\n";
    const std::size_t count = recording.texts.size();
    for (std::size_t i = 0; i < count; ++i) {
        const qint64 endMs = i + 1 < count ? recording.startsMs[i + 1] : recording.endsMs[i];
        captions += "\n" + clock(recording.startsMs[i] + kScreenLateMs) + " --> " +
                    clock(endMs + kScreenLateMs) + "\n" +
                    (i > 0 ? QByteArray::fromStdString(recording.texts[i - 1]) + "\n" : QByteArray()) +
                    QByteArray::fromStdString(recording.texts[i]) + "\n";
    }
    writeLocal(captions, QStringLiteral("captions.vtt"));
    window->openLocalAudio(env.dataFile(QStringLiteral("captions.wav")));
    ASSERT_TRUE(
        waitFor([&] { return note().contains(QStringLiteral("字幕时间已按录音校准")); }, kSpeechWaitMs))
        << note().toStdString();
    const std::vector<Cue>& cues = sentences().cues();
    ASSERT_EQ(cues.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(cues[i].text, recording.texts[i]) << "each line once";
        EXPECT_NEAR(cues[i].startMs, recording.startsMs[i], kAlignedWithinMs) << "sentence " << i + 1;
    }
}

TEST_F(SpeechAlignmentTest, ARecordingWithoutTextGetsADraftAndTheLearnerMayTurnItOff) {
    startWindow();
    writeLocal(speech(3, 8), QStringLiteral("podcast.wav"));
    window->openLocalAudio(env.dataFile(QStringLiteral("podcast.wav")));
    ASSERT_TRUE(waitForSpeech()) << note().toStdString();
    EXPECT_TRUE(sentences().isDraft());
    EXPECT_TRUE(note().contains(QStringLiteral("机器转写，仅供参考"))) << note().toStdString();
    EXPECT_FALSE(listed().first().isEmpty());
    window->findChild<QAction*>(QStringLiteral("actionDictation"))->trigger();
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("dictationHeading"))
                    ->text()
                    .contains(QStringLiteral("机器转写")));
    window->findChild<QAction*>(QStringLiteral("actionDictation"))->trigger();

    // Turned off, the sentences come from the pauses again, and stay so in the next run.
    window->findChild<QAction*>(QStringLiteral("actionAutoAlign"))->trigger();
    EXPECT_FALSE(sentences().hasTranscript());
    EXPECT_EQ(sentences().sentences().size(), 3u);
    startWindow();
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("actionAutoAlign"))->isChecked());
}

TEST_F(SpeechAlignmentTest, NoJobForARecordingTooLongOrATextFarLongerThanItsSpeech) {
    startWindow();
    // A reading every five minutes, silence between, for three hours and a minute.
    constexpr double kLongSeconds = 3 * 60 * 60 + 60;
    constexpr double kEverySeconds = 5 * 60;
    const auto reading = corpus::join(corpus::prompts(corpus::Speaker::Allison, 16, 3), 3);
    corpus::writeLongFlac(env.dataFile(QStringLiteral("long.flac")).toStdString(), reading, kEverySeconds,
                          kLongSeconds);
    // Three sentences, and a text file of them a hundred times over beside them.
    writeLocal(speech(3, 8), QStringLiteral("short.wav"));
    QByteArray text;
    for (int i = 0; i < 100; ++i)
        text += textOf(recording);
    writeLocal(text, QStringLiteral("short.txt"));
    const struct {
        const char* file;
        QString note;
    } cases[] = {
        {"long.flac", QStringLiteral("音频超过 3 小时，只按停顿标出句子")},
        {"short.wav", QStringLiteral("文本远长于录音中的话，未对齐")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        window->openLocalAudio(env.dataFile(QLatin1String(c.file)));
        ASSERT_TRUE(waitFor([&] { return note().contains(c.note); }, kSpeechWaitMs)) << note().toStdString();
        EXPECT_FALSE(sentences().hasTranscript());
        EXPECT_FALSE(sentences().sentences().empty()) << "the pauses mark the sentences";
    }
}

TEST_F(SpeechAlignmentTest, WithoutTheSpeechModelThePausesStillMarkTheSentences) {
    env.speechModel = SpeechModel(env.userFolder.filePath(QStringLiteral("no-model")).toStdString());
    startWindow();
    writeLocal(speech(3, 8), QStringLiteral("podcast.wav"));
    window->openLocalAudio(env.dataFile(QStringLiteral("podcast.wav")));
    ASSERT_TRUE(waitFor([&] { return note().contains(QStringLiteral("无法对齐或转写")); }, kSpeechWaitMs))
        << note().toStdString();
    // What is missing, in the learner's words.
    EXPECT_EQ(note(),
              QStringLiteral("无法对齐或转写：缺少英语语音模型：没有文件夹 %1（请安装 pocketsphinx-en-us）")
                  .arg(QString::fromStdString(env.speechModel.folder().string())));
    EXPECT_FALSE(sentences().hasTranscript());
    EXPECT_EQ(sentences().sentences().size(), 3u);
}

} // namespace
