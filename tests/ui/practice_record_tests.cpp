/*
 * Tests the practice record, the listening clock that feeds it, and the record dialog in the main
 * window. PracticeRecord tests fill a record in a temporary folder, save it and read it back
 * through a fresh instance, so both the live and the stored state are checked against the fixed
 * date kToday. ListeningClockTest drives a ListeningClock with a millisecond counter the test
 * moves and with made-up player reports; another test attaches one to a real silent AudioPlayer.
 * PracticeRecordWindowTest seeds earlier days before the window is built, then practises through
 * dictation, shadowing and repeat, and reads the labels, the chart and the saved day.
 */
#include "UiTestSupport.h"

#include "LessonServer.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "ui/ListeningClock.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/PracticeRecord.h"
#include "ui/SentenceController.h"

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

// A fixed day, so the streaks and the folding of old days do not depend on when the tests run.
const QDate kToday(2026, 3, 10);

// Where PracticeRecord keeps its file inside the folder.
QString practiceFile(const QTemporaryDir& dir) {
    return QDir(dir.path()).filePath(QLatin1String(PracticeRecord::kFileName));
}

// A fatal assertion here ends only this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(PracticeRecord, StreakCountsListeningDaysInARowUpToTodayOrYesterday) {
    struct Case {
        const char* name;
        std::vector<int> listenedDaysAgo;
        std::vector<int> otherPracticeDaysAgo; // sentences or dictation, no listening
        int streak;
    };
    // Days count back from kToday. With {0, 1, 3, 4, 5}, today and yesterday form a run of 2; day
    // 2 is missing, so days 3 to 5 do not count.
    const Case cases[] = {
        {"three days up to today", {0, 1, 2}, {}, 3},
        {"today not yet: the streak up to yesterday still stands", {1, 2}, {}, 2},
        {"a gap ends the run", {0, 1, 3, 4, 5}, {}, 2},
        {"neither today nor yesterday", {2, 3}, {}, 0},
        {"dictation without listening keeps no streak", {1, 3}, {0, 2}, 1},
        {"nothing at all", {}, {}, 0},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        PracticeRecord record(dir.path());
        for (int ago : c.listenedDaysAgo)
            record.addListening(kToday.addDays(-ago), 90);
        for (int ago : c.otherPracticeDaysAgo) {
            record.addSentencePractised(kToday.addDays(-ago));
            // Sentences and dictation on days 0 and 2 do not fill the gaps: listening on days 1
            // and 3 alone leaves a streak of 1.
            record.addDictation(kToday.addDays(-ago), 3, 4);
        }
        EXPECT_EQ(record.streakDays(kToday), c.streak) << c.name;
        record.save();
        // A fresh instance on the same folder checks what save() wrote.
        EXPECT_EQ(PracticeRecord(dir.path()).streakDays(kToday), c.streak) << c.name << ", read back";
    }
}

TEST(PracticeRecord, KeepsItsDaysAndCountsAcrossARestart) {
    QTemporaryDir dir;
    {
        PracticeRecord record(dir.path());
        record.addListening(kToday, 100);
        record.addListening(kToday, 50);
        // Two days' worth of seconds is stored as kSecondsPerDay for that day.
        record.addListening(kToday.addDays(-1), 2 * PracticeRecord::kSecondsPerDay); // a wrong clock
        // Zero seconds still leaves a day entry with every count at 0, the first expected row.
        record.addListening(kToday.addDays(-2), 0);
        record.addSentencePractised(kToday);
        record.addSentencePractised(kToday);
        // 9 right out of 4 counts as 4, and with 2 out of 5 the day has 6 right of 9 words. The 1
        // out of 0 adds nothing.
        record.addDictation(kToday, 9, 4); // more right than there were: all four
        record.addDictation(kToday, 2, 5);
        record.addDictation(kToday, 1, 0); // no words: nothing to count
    }
    const PracticeRecord record(dir.path());
    const std::vector<PracticeRecord::Day> days = record.days(kToday.addDays(-2), kToday);
    const std::vector<PracticeRecord::Day> expected{
        {kToday.addDays(-2)},
        {kToday.addDays(-1), PracticeRecord::kSecondsPerDay},
        {kToday, 150, 2, 6, 9},
    };
    EXPECT_EQ(days, expected);
    // The last field counts days with listening: today and yesterday, but not the day with 0
    // seconds.
    EXPECT_EQ(record.totals(), (PracticeRecord::Totals{150 + PracticeRecord::kSecondsPerDay, 2, 6, 9, 2}));
}

TEST(PracticeRecord, FoldsOldDaysIntoTheTotalsAndTheStreak) {
    struct Case {
        const char* name;
        int firstDayAgo;
        std::optional<int> missedDayAgo;
        int streak;
    };
    // Listening runs from 449 days ago to today, 450 days. A gap at 420 or 400 days ago ends the
    // streak at that many days, whether the gap lies among the folded days or just before the kept
    // ones.
    const Case cases[] = {
        {"a run longer than the days kept", 449, std::nullopt, 450},
        {"a gap among the folded days", 449, 420, 420},
        {"a gap just before the days kept", 449, 400, 400},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        PracticeRecord record(dir.path());
        int listened = 0;
        for (int ago = c.firstDayAgo; ago >= 0; --ago) {
            // An empty optional never equals an int, so the first case skips no day.
            if (ago == c.missedDayAgo)
                continue;
            record.addListening(kToday.addDays(-ago), 60);
            record.addSentencePractised(kToday.addDays(-ago));
            ++listened;
        }
        // Each day adds 60 seconds and one sentence and no dictation, so every total follows from
        // the number of days played.
        const PracticeRecord::Totals totals{listened * 60, listened, 0, 0, listened};
        record.save();
        const PracticeRecord reread(dir.path());
        // The same checks run on the record that was filled and on the one read back.
        for (const PracticeRecord* r : {static_cast<const PracticeRecord*>(&record), &reread}) {
            EXPECT_EQ(r->totals(), totals) << c.name;
            EXPECT_EQ(r->streakDays(kToday), c.streak) << c.name;
            // The oldest days live on in the totals only.
            const std::vector<PracticeRecord::Day> old =
                r->days(kToday.addDays(-c.firstDayAgo), kToday.addDays(-PracticeRecord::kMaxDays));
            EXPECT_TRUE(std::all_of(old.begin(), old.end(), [](const auto& d) {
                return d.listenedSeconds == 0;
            })) << c.name;
            EXPECT_EQ(r->days(kToday, kToday).front().listenedSeconds, 60) << c.name;
        }
        // Folding keeps the file under 48 KiB even with 450 days played.
        EXPECT_LT(QFileInfo(practiceFile(dir)).size(), 48 * 1024) << c.name << ": the file stays small";
    }
}

TEST(PracticeRecord, ADamagedFileReadsAsEmptyAndIsWrittenAnew) {
    // A minimal file that reads correctly. Each case below changes one thing in it.
    const QByteArray valid =
        R"({"version":1,"earlier":{},"days":[{"date":"2026-03-09","listenedSeconds":60}]})";
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not JSON", "\x89PNG\r\n\x1a\n garbage"},
        {"cut off", valid.left(valid.size() - 5)},
        {"an array", "[1, 2, 3]"},
        {"a version to come", QByteArray(valid).replace("\"version\":1", "\"version\":2")},
        {"a negative count", QByteArray(valid).replace("60", "-60")},
        {"a count as text", QByteArray(valid).replace("60", "\"60\"")},
        {"more than a day", QByteArray(valid).replace("60", "90000")},
        {"no such date", QByteArray(valid).replace("2026-03-09", "2026-13-40")},
        {"more right than written",
         QByteArray(valid).replace("\"listenedSeconds\":60", "\"dictationRight\":5,\"dictationTotal\":4")},
        {"too big", valid + QByteArray(PracticeRecord::kMaxFileBytes, ' ')},
    };
    {
        QTemporaryDir dir;
        writeFile(practiceFile(dir), valid);
        // The unchanged file reads 60 seconds, so the empty readings below come from the changes
        // alone.
        ASSERT_EQ(PracticeRecord(dir.path()).totals().listenedSeconds, 60) << "the valid file itself";
    }
    for (const Case& c : cases) {
        QTemporaryDir dir;
        writeFile(practiceFile(dir), c.bytes);
        PracticeRecord record(dir.path());
        EXPECT_EQ(record.totals(), PracticeRecord::Totals{}) << c.name;
        EXPECT_EQ(record.streakDays(kToday), 0) << c.name;
        // After a damaged read, saving replaces the file, and the next read finds only the 30
        // seconds.
        record.addListening(kToday, 30);
        record.save();
        EXPECT_EQ(PracticeRecord(dir.path()).totals().listenedSeconds, 30) << c.name;
    }
    // An unreadable place for the file costs the record, nothing more.
    QTemporaryDir dir;
    // A folder where the file should be, so it can neither be read nor written. The record still
    // counts in memory.
    QDir().mkpath(practiceFile(dir));
    PracticeRecord record(dir.path());
    record.addListening(kToday, 30);
    EXPECT_EQ(record.totals().listenedSeconds, 30);
}

// A clock the test moves, and the reports a player would send.
class ListeningClockTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir, so the folder exists before the record is built on it.
    PracticeRecord record{dir.path()};
    qint64 nowMs = 0;
    // Time comes from nowMs and the date is always kToday, so the test decides every interval.
    ListeningClock clock{record, [this] { return nowMs; }, [] { return kToday; }};

    qint64 recordedSeconds() const { return record.totals().listenedSeconds; }
    // Plays for ms, with a position report every positionIntervalMs.
    void play(qint64 ms) {
        // Advances the counter in steps of positionIntervalMs, the last one shortened to land on
        // end, reporting after each step.
        for (qint64 end = nowMs + ms; nowMs < end;) {
            nowMs = std::min(nowMs + AudioPlayer::positionIntervalMs, end);
            clock.playerPositionChanged();
        }
    }
};

TEST_F(ListeningClockTest, AMinuteOfPlayingCountsOnceAndReachesTheRecordEveryHalfMinute) {
    clock.playerStateChanged(AudioPlayer::State::Playing);
    // Just under the flush interval: the time is held but not yet written.
    play(ListeningClock::kFlushIntervalMs - 200);
    EXPECT_EQ(recordedSeconds(), 0) << "not written with every report";
    play(400);
    // kFlushIntervalMs + 200 ms of play writes 30 whole seconds.
    EXPECT_EQ(recordedSeconds(), 30);
    // Reports that come together (a seek landing, a state set again) add no time.
    for (int i = 0; i < 5; ++i) {
        clock.playerPositionChanged();
        clock.playerStateChanged(AudioPlayer::State::Playing);
    }
    play(ListeningClock::kFlushIntervalMs - 200);
    clock.playerStateChanged(AudioPlayer::State::Paused);
    nowMs += 10 * 60 * 1000; // a pause is no listening
    clock.playerStateChanged(AudioPlayer::State::Playing);
    nowMs += 10 * 60 * 1000; // no report for ten minutes: a suspended machine
    // The first report after the gap counts at most kMaxTickMs of it.
    clock.playerPositionChanged();
    play(1000);
    clock.playerStateChanged(AudioPlayer::State::Closed);
    // Two runs adding up to twice the flush interval give 60 s, plus the capped gap, plus the last
    // second; Closed writes the rest.
    EXPECT_EQ(recordedSeconds(), 60 + ListeningClock::kMaxTickMs / 1000 + 1);
    EXPECT_EQ(clock.unsavedMs(), 0);
}

TEST_F(ListeningClockTest, ARealPlayerCountsTheWallTimeItPlays) {
    const QString wav = QDir(dir.path()).filePath(QStringLiteral("tone.wav"));
    constexpr int kToneMs = 1500;
    writeToneWav(wav.toStdString(), kToneMs, 1);
    // The sink plays without sound at real speed, so time passes as it would in use.
    AudioPlayer player(AudioPlayer::silentSink);
    // Built without time functions, this clock uses the wall clock.
    ListeningClock wallClock(record);
    wallClock.follow(player);
    player.open(wav);
    ASSERT_TRUE(waitFor([&] { return player.state() == AudioPlayer::State::Stopped; }));

    player.play();
    ASSERT_TRUE(waitFor([&] { return player.atEnd(); }));
    // 1.5 s stopped at the end must add nothing.
    spin(1500); // stopped at the end: not counted
    // Heard again at double speed: half the time.
    player.setRate(2.0);
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.isPlaying(); }));
    ASSERT_TRUE(waitFor([&] { return player.atEnd(); }));
    wallClock.flush();
    const qint64 countedMs = recordedSeconds() * 1000 + wallClock.unsavedMs();
    // 1500 ms at normal speed plus 750 ms at double speed is 2250 ms, kToneMs * 3 / 2, allowed 200
    // ms under and 700 ms over.
    EXPECT_GE(countedMs, kToneMs * 3 / 2 - 200);
    EXPECT_LE(countedMs, kToneMs * 3 / 2 + 700);
}

class PracticeRecordWindowTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<MainWindow> window;
    QString audio;

    // The scope drops the earlier record so its days are on disk before the window reads them: 600
    // s and 300 s give 15 minutes over 2 days.
    void SetUp() override {
        {
            // Practice from earlier runs.
            PracticeRecord earlier(env.folders().state);
            const QDate today = QDate::currentDate();
            earlier.addListening(today.addDays(-2), 600);
            earlier.addListening(today.addDays(-1), 300);
            earlier.addSentencePractised(today.addDays(-1));
            earlier.addDictation(today.addDays(-1), 10, 12);
        }
        window = std::make_unique<MainWindow>(env.services());
        audio = env.dataFile(QStringLiteral("speech.wav"));
        writeToneStretchesWav(audio.toStdString(), kSpokenTones);
        QFile vtt(env.dataFile(QStringLiteral("speech.vtt")));
        ASSERT_TRUE(vtt.open(QIODevice::WriteOnly));
        vtt.write(
            "WEBVTT\n\n00:00.350 --> 00:01.950\nHello, world!\n\n00:02.600 --> 00:03.800\nSecond line.\n");
        vtt.close();
        window->show();
        // Makes the window active so the simulated keys reach the dictation box.
        QApplication::setActiveWindow(window.get());
    }
    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }
    // Reads a fresh record from the state folder, so it sees only what the window has already
    // written.
    PracticeRecord::Day today() const {
        const QDate date = QDate::currentDate();
        return PracticeRecord(env.folders().state).days(date, date).front();
    }
    QString label(const char* name) const { return window->findChild<QLabel*>(QLatin1String(name))->text(); }
};

TEST_F(PracticeRecordWindowTest, DictationIsRecordedAndTheMenuShowsTheRecord) {
    auto& sentences = *window->findChild<SentenceController*>(QStringLiteral("sentenceController"));
    auto& playback = *window->findChild<PlaybackController*>(QStringLiteral("playbackController"));
    window->openLocalAudio(audio);
    ASSERT_TRUE(waitFor([&] { return sentences.cues().size() == 2; }));
    // Dictation plays the first sentence and pauses for the answer.
    action("actionDictation")->trigger();
    ASSERT_TRUE(waitFor([&] { return playback.playState() == PlayState::Paused; }));
    auto& answer = *window->findChild<QLineEdit*>(QStringLiteral("dictationAnswer"));
    // Heard again: still one sentence.
    QTest::keyClick(&answer, Qt::Key_Return);
    // The empty answer replays the sentence; the second wait sees it paused again.
    ASSERT_TRUE(waitFor([&] { return playback.playState() == PlayState::Playing; }));
    ASSERT_TRUE(waitFor([&] { return playback.playState() == PlayState::Paused; }));
    // Scored against "Hello, world!", this brings the totals to the 11 of 14 words shown below,
    // adding 1 right of 2 to the seeded 10 of 12.
    QTest::keyClicks(&answer, QStringLiteral("hello word"));
    QTest::keyClick(&answer, Qt::Key_Return);

    ASSERT_NE(action("actionPracticeRecord"), nullptr);
    action("actionPracticeRecord")->trigger();
    auto* dialog = window->findChild<QDialog*>(QStringLiteral("practiceRecordDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Only the seeded days count, since today's listening has not been written yet.
    EXPECT_EQ(label("streakLabel"), QStringLiteral("连续学习 2 天")) << "today's listening is not in yet";
    EXPECT_EQ(label("listenedLabel"), QStringLiteral("共听 15 分钟（2 天）"));
    EXPECT_EQ(label("sentencesLabel"), QStringLiteral("练习句子 2 句"));
    EXPECT_EQ(label("dictationLabel"), QStringLiteral("听写正确 11 词，共 14 词"));
    auto* view = dialog->findChild<QChartView*>(QStringLiteral("practiceChart"));
    ASSERT_NE(view, nullptr);
    auto* series = qobject_cast<QBarSeries*>(view->chart()->series().value(0));
    ASSERT_NE(series, nullptr);
    const QBarSet& minutes = *series->barSets().value(0);
    // One bar per day for 30 days, ending today: index 27 is two days ago (600 s, 10 minutes) and
    // index 28 is yesterday (5 minutes).
    ASSERT_EQ(minutes.count(), 30);
    EXPECT_DOUBLE_EQ(minutes.at(27), 10.0);
    EXPECT_DOUBLE_EQ(minutes.at(28), 5.0);

    // The sentence played twice (about three seconds) reaches the record when the window closes.
    window->close();
    // Destroying the window writes the listening still held.
    window.reset();
    const PracticeRecord::Day today =
        PracticeRecord(env.folders().state).days(QDate::currentDate(), QDate::currentDate()).front();
    EXPECT_GE(today.listenedSeconds, 2);
    EXPECT_LE(today.listenedSeconds, 5);
}

TEST_F(PracticeRecordWindowTest, ShadowedAndRepeatedSentencesCountOnceEach) {
    auto& sentences = *window->findChild<SentenceController*>(QStringLiteral("sentenceController"));
    auto& playback = *window->findChild<PlaybackController*>(QStringLiteral("playbackController"));
    window->openLocalAudio(audio);
    ASSERT_TRUE(waitFor([&] { return sentences.cues().size() == 2; }));
    // With shadowing on, playing through both cues counts each sentence once.
    action("actionShadowing")->trigger();
    playback.playOrPause();
    ASSERT_TRUE(waitFor([&] { return today().sentences == 2; }, 15000)) << today().sentences;

    action("actionShadowing")->trigger();
    // Shadowing off and the sentence repeated: three or more passes raise the day's count by one
    // only.
    action("actionRepeatSentence")->trigger();
    ASSERT_TRUE(waitFor([&] { return playback.repeat().passCount() >= 3; }, 15000));
    EXPECT_EQ(today().sentences, 3) << "the repeated sentence counts once, however often it comes round";
}

} // namespace
