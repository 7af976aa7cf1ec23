// screenshot-tour SERVER_URL PROGRAM_FOLDER OUTPUT_FOLDER
// Opens the main window against a content server, waits for the catalogue, opens the first
// article, starts its download, practises with it, then opens its audio as a local file and a
// real recording without any text, and saves a screenshot at each step.
#include "audio/AudioPlayer.h"
#include "content/TlsContext.h"
#include "ui/DesktopServices.h"
#include "ui/ArticleController.h"
#include "ui/MainWindow.h"
#include "tests/speechcorpus/SpeechCorpus.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"
#include "ui/TranscriptModel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <functional>

namespace {

// No box may stop the tour; errors are printed instead.
class PrintingBoxes : public kb::MessagePresenter {
public:
    void error(const QString& text) override {
        std::fprintf(stderr, "error box: %s\n", qUtf8Printable(text));
    }
    void information(const QString& text) override {
        std::fprintf(stderr, "info box: %s\n", qUtf8Printable(text));
    }
    bool confirm(const QString& text) override {
        std::fprintf(stderr, "question: %s\n", qUtf8Printable(text));
        return false;
    }
};

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
    return done();
}

void shoot(const QWidget& window, const QString& file) {
    QTest::qWait(800); // let the pages paint
    const QRect frame = window.frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(file);
    std::printf("wrote %s\n", qUtf8Printable(file));
}

} // namespace

// The course sources: the server's catalogue, a course folder and a podcast feed side by side,
// an episode open, and the settings page that lists them.
int tourSources(kb::MainWindow& window, const QString& feed, const QString& course, const QString& out) {
    auto& tree = *window.findChild<QTreeView*>(QStringLiteral("catalogueTree"));
    if (!waitFor([&] { return tree.isEnabled(); }, 20000))
        return 1;
    window.openCourseFolder(course);
    window.addPodcastFeed(feed);
    if (!waitFor([&] { return tree.model()->rowCount() == 3; }, 20000)) {
        std::fprintf(stderr, "the sources did not all show\n");
        return 1;
    }
    const QAbstractItemModel& catalogue = *tree.model();
    const QModelIndex podcast = catalogue.index(2, 0);
    tree.expand(podcast);
    tree.expand(catalogue.index(0, 0, podcast));
    const QModelIndex episode = catalogue.index(0, 0, catalogue.index(0, 0, podcast));
    if (!episode.isValid())
        return 1;
    tree.setCurrentIndex(episode);
    const QPoint at = tree.visualRect(episode).center();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
    auto& playback = *window.findChild<kb::PlaybackController*>();
    if (!waitFor([&] { return playback.playState() == kb::PlayState::NeedDownload; }, 10000)) {
        std::fprintf(stderr, "the episode did not open\n");
        return 1;
    }
    waitFor([] { return false; }, 1500);
    shoot(window, out + QStringLiteral("/podcast.png"));
    window.findChild<QAction*>(QStringLiteral("actionSettings"))->trigger();
    waitFor([] { return false; }, 500);
    shoot(window, out + QStringLiteral("/sources.png"));
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const bool sources = argc == 7 && QLatin1String(argv[1]) == QLatin1String("--sources");
    if (sources) {
        argv += 1;
        argc -= 1;
    }
    if (argc != 4 && !(sources && argc == 6)) {
        std::fprintf(
            stderr,
            "usage: screenshot-tour SERVER_URL DATA_FOLDER OUTPUT_FOLDER\n"
            "       screenshot-tour --sources SERVER_URL DATA_FOLDER OUTPUT_FOLDER FEED_URL COURSE\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(out);

    kb::DesktopLauncher launcher;
    PrintingBoxes boxes;
    kb::AppServices services;
    services.folders =
        kb::AppFolders::under(QCoreApplication::applicationDirPath(), QString::fromLocal8Bit(argv[2]));
    services.folders.makeWritableFolders();
    services.serverBase = QString::fromLocal8Bit(argv[1]);
    services.tls = kb::TlsContext::create(std::nullopt);
    services.playerFactory = [] { return std::make_unique<kb::AudioPlayer>(); };
    services.launcher = &launcher;
    services.boxes = &boxes;
    kb::MainWindow window(services);
    window.show();
    if (sources)
        return tourSources(window, QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]), out);
    auto& tree = *window.findChild<QTreeView*>(QStringLiteral("catalogueTree"));

    if (!waitFor([&] { return tree.isEnabled(); }, 20000)) {
        std::fprintf(stderr, "the catalogue did not load\n");
        return 1;
    }
    tree.expandAll();
    // The first article of the first sub-category of the first category.
    const QAbstractItemModel& catalogue = *tree.model();
    const QModelIndex article = catalogue.index(0, 0, catalogue.index(0, 0, catalogue.index(0, 0)));
    if (!article.isValid())
        return 1;
    tree.setCurrentIndex(article);
    shoot(window, out + QStringLiteral("/catalogue.png"));

    const QPoint at = tree.visualRect(article).center();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
    auto& articles = *window.findChild<kb::ArticleController*>(QStringLiteral("articleController"));
    waitFor([&] { return !articles.isOpening(); }, 10000);
    waitFor([] { return false; }, 1500); // the page draws
    shoot(window, out + QStringLiteral("/article.png"));

    auto* play = window.findChild<QToolButton*>(QStringLiteral("playButton"));
    QTest::mouseClick(play, Qt::LeftButton);
    waitFor([] { return false; }, 2500);
    shoot(window, out + QStringLiteral("/download.png"));

    // Practising: the audio plays, a stretch is marked, and the practice menu is open.
    auto* status = window.findChild<QLabel*>(QStringLiteral("statusLabel"));
    if (!waitFor([&] { return status->text() == QStringLiteral("下载完成"); }, 60000)) {
        std::fprintf(stderr, "the download did not finish\n");
        return 1;
    }
    QTest::mouseClick(play, Qt::LeftButton);
    waitFor([] { return false; }, 1500);
    QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("markAButton")), Qt::LeftButton);
    waitFor([] { return false; }, 2000);
    auto* practice = window.findChild<QMenu*>(QStringLiteral("practiceMenu"));
    const QRect title = window.menuBar()->actionGeometry(practice->menuAction());
    practice->popup(window.menuBar()->mapToGlobal(title.bottomLeft()));
    shoot(window, out + QStringLiteral("/practice.png"));
    practice->close();

    // Shadowing: the next sentence plays, marked in the page, then the player waits for the
    // learner to say it again.
    const auto action = [&](const char* name) { return window.findChild<QAction*>(QLatin1String(name)); };
    auto& playback = *window.findChild<kb::PlaybackController*>(QStringLiteral("playbackController"));
    QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("clearABButton")), Qt::LeftButton);
    action("actionShadowing")->trigger();
    action("actionNextSentence")->trigger();
    waitFor([] { return false; }, 300);
    if (!waitFor([&] { return !playback.player().isPlaying(); }, 15000)) {
        std::fprintf(stderr, "shadowing did not pause\n");
        return 1;
    }
    shoot(window, out + QStringLiteral("/shadowing.png"));
    action("actionShadowing")->trigger();
    QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("stopButton")), Qt::LeftButton);

    // Dictation from the start: the text hidden, the title heard and written down with a slip, and marked.
    action("actionDictation")->trigger();
    waitFor([&] { return playback.playState() == kb::PlayState::Paused; }, 15000);
    auto* answer = window.findChild<QLineEdit*>(QStringLiteral("dictationAnswer"));
    QTest::keyClicks(answer, QStringLiteral("meeting a new class mate"));
    QTest::keyClick(answer, Qt::Key_Return);
    shoot(window, out + QStringLiteral("/dictation.png"));
    action("actionDictation")->trigger();

    // The sentence list beside the article: a hard sentence starred, and a click on another
    // plays it, chosen while it is spoken.
    auto* list = window.findChild<QTreeView*>(QStringLiteral("transcriptList"));
    const auto clickRow = [&](int row, int column) {
        const QModelIndex cell = list->model()->index(row, column);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
    };
    clickRow(3, kb::TranscriptModel::StarColumn);
    clickRow(2, kb::TranscriptModel::TextColumn);
    waitFor([] { return false; }, 1000);
    shoot(window, out + QStringLiteral("/transcript.png"));

    // The same audio opened as a file of the learner's own: the list in the page's place.
    QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("stopButton")), Qt::LeftButton);
    window.openLocalAudio(playback.audioPath());
    if (!waitFor([&] { return list->model()->rowCount() > 0; }, 10000)) {
        std::fprintf(stderr, "the local file has no sentences\n");
        return 1;
    }
    clickRow(1, kb::TranscriptModel::TextColumn);
    waitFor([] { return false; }, 1000);
    shoot(window, out + QStringLiteral("/local-audio.png"));

    // A real recording of its own with no text (Asterisk's English prompts, joined): the
    // speech recogniser's draft.
    namespace corpus = kb::speechcorpus;
    if (const auto why = corpus::missing()) {
        std::fprintf(stderr, "no real recording for the draft: %s\n", why->c_str());
        return 1;
    }
    const QTemporaryDir recordings;
    const QString recording = recordings.filePath(QStringLiteral("podcast.wav"));
    corpus::writeWav(recording.toStdString(),
                     corpus::join(corpus::prompts(corpus::Speaker::Allison, 6, 9), 9));
    window.openLocalAudio(recording);
    auto* sentences = window.findChild<kb::SentenceController*>(QStringLiteral("sentenceController"));
    if (!waitFor([&] { return sentences->isDraft(); }, 120000)) {
        std::fprintf(stderr, "the recording got no draft\n");
        return 1;
    }
    clickRow(1, kb::TranscriptModel::TextColumn);
    waitFor([] { return false; }, 1000);
    shoot(window, out + QStringLiteral("/draft.png"));

    // Training mode on that recording, and the record of the practice so far.
    window.findChild<QAction*>(QStringLiteral("actionTraining"))->trigger();
    waitFor([] { return false; }, 2500);
    shoot(window, out + QStringLiteral("/training.png"));
    window.findChild<QAction*>(QStringLiteral("actionPracticeRecord"))->trigger();
    waitFor([] { return false; }, 500);
    shoot(window, out + QStringLiteral("/record.png"));
    return 0;
}
