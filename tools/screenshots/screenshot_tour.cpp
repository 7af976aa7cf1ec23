// screenshot-tour SERVER_URL PROGRAM_FOLDER OUTPUT_FOLDER
// Opens the main window against a content server, waits for the catalogue, opens the first
// article, starts its download, practises with it, then opens its audio as a local file and a
// real recording without any text, and saves a screenshot at each step.
// --sources shows a course folder and a podcast feed beside the server; --cards exports sentence
// cards from a course folder and draws one of them.
#include "audio/AudioPlayer.h"
#include "content/SentenceCard.h"
#include "content/TlsContext.h"
#include "tools/screenshots/CardPreview.h"
#include "ui/AppSettings.h"
#include "ui/CardActions.h"
#include "ui/CardController.h"
#include "ui/DesktopServices.h"
#include "ui/ArticleController.h"
#include "ui/MainWindow.h"
#include "tests/speechcorpus/SpeechCorpus.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"
#include "ui/Translations.h"
#include "ui/TranscriptModel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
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

// The sentence cards: two sentences of "认识新同学" starred, and the second written down in
// dictation with a misspelt word and a word left out.
const QString kCardArticle = QStringLiteral("认识新同学");
constexpr int kStarredSentence = 3;
constexpr int kWrittenSentence = 7;
const QString kWrittenAnswer = QStringLiteral("It's a beautiful sitty with famous lake");
// About the size of a card in Anki's reviewer on a small screen.
constexpr QSize kCardSize(480, 360);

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

// The back of a card drawn from the written package, as Anki would show it; scripts are off,
// since the page needs none and its text came from a server. False when it did not load.
bool shootCard(const QString& html, const QString& file) {
    QWebEngineProfile profile; // off the record
    QWebEngineView card;
    auto* page = new QWebEnginePage(&profile, &card);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    card.setPage(page);
    card.setFixedSize(kCardSize);
    card.setWindowFlag(Qt::FramelessWindowHint);
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    page->setHtml(html);
    card.show();
    if (!waitFor([&] { return loaded; }, 10000))
        return false;
    shoot(card, file);
    return true;
}

// Sentence cards: sentences of a course article starred, one of them written down in
// dictation, the stars exported as an .apkg, the back of that card drawn from what was
// written; then the settings page for cards.
int tourCards(kb::MainWindow& window, const kb::AppFolders& folders, const QString& out) {
    // The server's catalogue and the course folder, each under a root of its own.
    auto& tree = *window.findChild<QTreeView*>(QStringLiteral("catalogueTree"));
    if (!waitFor([&] { return tree.isEnabled() && tree.model()->rowCount() == 2; }, 20000)) {
        std::fprintf(stderr, "the course folder did not show\n");
        return 1;
    }
    tree.expandAll();
    const QAbstractItemModel& catalogue = *tree.model();
    const QModelIndexList found =
        catalogue.match(catalogue.index(0, 0, catalogue.index(1, 0)), Qt::DisplayRole, kCardArticle, 1,
                        Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) {
        std::fprintf(stderr, "the course folder has no %s\n", qUtf8Printable(kCardArticle));
        return 1;
    }
    tree.scrollTo(found.first());
    tree.setCurrentIndex(found.first());
    const QPoint at = tree.visualRect(found.first()).center();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
    auto& articles = *window.findChild<kb::ArticleController*>(QStringLiteral("articleController"));
    auto& sentences = *window.findChild<kb::SentenceController*>(QStringLiteral("sentenceController"));
    if (!waitFor([&] { return !articles.isOpening() && sentences.hasTranscript(); }, 10000)) {
        std::fprintf(stderr, "the article has no sentences\n");
        return 1;
    }

    auto& list = *window.findChild<kb::TranscriptModel*>();
    list.setHard(kStarredSentence, true);
    list.setHard(kWrittenSentence, true);
    const QString audio = window.findChild<kb::PlaybackController*>()->audioPath();
    kb::AppSettings(folders.config, folders.state)
        .setDictationAnswer(audio, kWrittenSentence, kWrittenAnswer);
    const QTemporaryDir packages;
    const QString deck = packages.filePath(QStringLiteral("sentences.apkg"));
    auto& maker = *window.findChild<kb::CardController*>(QStringLiteral("cardController"));
    window.findChild<kb::CardActions*>(QStringLiteral("cardActions"))
        ->exportDeck(kb::CardActions::Scope::ThisFile, deck);
    if (!waitFor([&] { return !maker.busy(); }, 60000) || !QFileInfo::exists(deck)) {
        std::fprintf(stderr, "the cards were not exported\n");
        return 1;
    }
    const QList<QStringList> notes = kb::packageNotes(deck);
    const auto written = std::find_if(notes.begin(), notes.end(), [](const QStringList& fields) {
        return !fields.value(int(kb::SentenceField::Dictation)).isEmpty();
    });
    if (notes.size() != 2 || written == notes.end()) {
        std::fprintf(stderr, "the package does not hold the cards (%d notes)\n", int(notes.size()));
        return 1;
    }
    if (!shootCard(kb::cardBackPage(*written), out + QStringLiteral("/card.png"))) {
        std::fprintf(stderr, "the card did not draw\n");
        return 1;
    }

    window.findChild<QAction*>(QStringLiteral("actionSettings"))->trigger();
    auto* settings = window.findChild<QDialog*>(QStringLiteral("settingsDialog"));
    if (!settings)
        return 1;
    settings->findChild<QTabWidget*>(QStringLiteral("settingsPages"))
        ->setCurrentWidget(settings->findChild<QWidget*>(QStringLiteral("cardsPage")));
    waitFor([] { return false; }, 500);
    shoot(*settings, out + QStringLiteral("/cards-settings.png"));
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The window as a Chinese learner sees it, Qt's own buttons included, whatever the machine's
    // language.
    kb::installTranslations(app, QCoreApplication::applicationDirPath() + u'/',
                            QLocale(QLocale::Chinese, QLocale::China));
    const QLatin1String mode(argc > 1 ? argv[1] : "");
    const bool sources = argc == 7 && mode == QLatin1String("--sources");
    const bool cards = argc == 6 && mode == QLatin1String("--cards");
    if (sources || cards) {
        argv += 1;
        argc -= 1;
    }
    if (argc != 4 && !(sources && argc == 6) && !(cards && argc == 5)) {
        std::fprintf(stderr,
                     "usage: screenshot-tour SERVER_URL DATA_FOLDER OUTPUT_FOLDER\n"
                     "       screenshot-tour --sources SERVER_URL DATA_FOLDER OUTPUT_FOLDER FEED_URL COURSE\n"
                     "       screenshot-tour --cards SERVER_URL DATA_FOLDER OUTPUT_FOLDER COURSE\n");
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
    if (cards)
        services.courseFolder = QString::fromLocal8Bit(argv[4]); // as --course shows it
    kb::MainWindow window(services);
    window.show();
    if (sources)
        return tourSources(window, QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]), out);
    if (cards)
        return tourCards(window, services.folders, out);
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
