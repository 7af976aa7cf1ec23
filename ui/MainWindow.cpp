/*
 * Builds the main window from the services it is handed: the controllers for downloads, playback,
 * sentences, training, dictation, transcript, cards, course sources, feeds, articles and the
 * catalogue, then the layout, the menus and the connections between the parts. The constructor's
 * order matters: each part takes references to the ones made before it, the menus need the parts'
 * actions, and connectParts needs every part in place. Every piece of audio reaches the parts
 * through offerAudio, whether it comes from an article, a chosen or dropped file, or the
 * hard-sentence list. Handlers for the learner's actions run through runGuarded, so an Error they
 * throw becomes a message box. Closing stops the network and background work; the destructor then
 * ends the page refresher and deletes playback.
 */
#include "ui/MainWindow.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/TimeFormat.h"
#include "common/Error.h"
#include "common/LogLine.h"
#include "common/ProcessClock.h"
#include "common/Product.h"
#include "content/ArticleRef.h"
#include "content/CatalogueLoader.h"
#include "content/PageRefresher.h"
#include "content/SafePath.h"
#include "content/Transcript.h"
#include "ui/AboutDialog.h"
#include "ui/AppSettings.h"
#include "ui/ArticleController.h"
#include "ui/ArticleView.h"
#include "ui/CardActions.h"
#include "ui/CardController.h"
#include "ui/CatalogueController.h"
#include "ui/CataloguePanel.h"
#include "ui/ClickableImage.h"
#include "ui/CourseSources.h"
#include "ui/FeedStore.h"
#include "ui/DictationPanel.h"
#include "ui/DownloadController.h"
#include "ui/HardSentencesDialog.h"
#include "ui/MprisService.h"
#include "ui/NetworkProxy.h"
#include "ui/Utf8Text.h"
#include "ui/HandlerGuard.h"
#include "ui/ListeningClock.h"
#include "ui/Pictures.h"
#include "ui/PlaybackController.h"
#include "ui/TrainingMode.h"
#include "ui/PlayerPanel.h"
#include "ui/PracticeMenu.h"
#include "ui/PracticeRecord.h"
#include "ui/PracticeRecordDialog.h"
#include "ui/SecretStore.h"
#include "ui/SentenceController.h"
#include "ui/ServerAddress.h"
#include "ui/SettingsDialog.h"
#include "ui/FirstShownReport.h"
#include "ui/TimelineSlider.h"
#include "ui/Services.h"
#include "ui/TranscriptPanel.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>
#include <QWebEngineView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QUrl>
#include <QVBoxLayout>

// The window's own pictures are compiled into the ui library; a static library has to
// register them by hand.
static void initWindowResources() {
    // Called from the global namespace, where the resource macro has to be used.
    Q_INIT_RESOURCE(resources);
}

namespace kb {

namespace {

constexpr int kRightColumnWidth = 240;
constexpr int kNewsHeight = 175;
const QSize kLogoSize(242, 31);
const QPoint kLogoOrigin(3, 0);
constexpr int kMargin = 6;
const QSize kMinimumClientSize(640, 480);

// A transcript with times, or a text file to align with the audio.
bool isTranscriptFile(const QString& path) {
    // Either a name that transcriptFormatFor recognises, or any .txt file, in any case: "talk.TXT"
    // counts.
    return transcriptFormatFor(QFileInfo(path).fileName().toStdString()) ||
           QFileInfo(path).suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The settings are made in the initialiser list because nearly every part below takes them by
// reference.
MainWindow::MainWindow(AppServices services, QWidget* parent)
    : QMainWindow(parent)
    , m_services(std::move(services))
    , m_settings(std::make_unique<AppSettings>(m_services.folders.config, m_services.folders.state)) {
    setObjectName(QStringLiteral("mainWindow"));
    initWindowResources();
    setWindowTitle(toQString(kAppTitle) + QStringLiteral("-") + toQString(kProductFamily) +
                   QStringLiteral("  ") + toQString(kWebSiteHost));
    MessagePresenter& boxes = *m_services.boxes;
    m_secrets = new SecretStore(this);
    // A proxy given in the services is used as it is. Otherwise one is made from the saved choice,
    // and its password is read from the secret store in the background.
    if (!m_services.proxy) {
        m_services.proxy = std::make_shared<NetworkProxy>(m_settings->proxyChoice());
        readProxyPassword();
    }
    // One chooser is made here and handed to downloads, articles and the catalogue.
    const ProxyChooser proxyFor = NetworkProxy::chooser(m_services.proxy);

    m_downloads =
        new DownloadController(m_services.folders, m_services.tls, m_services.readTimeout, proxyFor, this);
    m_articleViewer = new ArticleView(*m_services.launcher, this);
    // Made without a parent; adding it to the left column's layout below makes it a child of the
    // window.
    m_playerPanel = new PlayerPanel(m_services.folders.program, boxes);
    // Playback gets a new player from the factory and the downloads controller, so its audio can
    // come from the server.
    m_playback = new PlaybackController(m_services.playerFactory(), *m_downloads, *m_settings, boxes, this);
    m_playerPanel->follow(*m_playback);
    // The record comes before the clock that writes to it, and the clock follows playback's player
    // from here on.
    m_record = std::make_unique<PracticeRecord>(m_services.folders.state);
    m_listening = std::make_unique<ListeningClock>(*m_record);
    m_listening->follow(m_playback->player());
    m_sentences = new SentenceController(*m_playback, *m_settings, m_services.folders.cache, boxes,
                                         m_services.speechModel, this);
    // The sentence controller's loudness and sentence bounds are drawn on the player panel's
    // timeline.
    connect(m_sentences, &SentenceController::loudnessChanged, &m_playerPanel->timeline(),
            &TimelineSlider::setEnvelope);
    connect(m_sentences, &SentenceController::marksChanged, this,
            [this](const QVector<int>& startsMs, const QVector<int>& movedBoundsMs) {
                m_playerPanel->timeline().setSentenceMarks(startsMs);
                m_playerPanel->timeline().setMovedBounds(movedBoundsMs);
            });
    connect(m_sentences, &SentenceController::noteChanged, m_playerPanel, &PlayerPanel::showNote);
    // The keys that move a sentence's bounds work with the focus on the player or the list.
    m_playerPanel->addActions(m_sentences->boundActions());
    // Training drives playback through the sentences; its go-on action is added to the window so
    // its key works wherever the focus is.
    m_training = new TrainingMode(*m_playback, *m_sentences, *m_settings, boxes, this);
    m_playerPanel->showTrainingToggle(m_training->toggleAction());
    addAction(m_training->goOnAction());
    // Checked from the settings before the toggle is connected, so restoring the saved state does
    // not write it straight back.
    m_sentences->autoAlignAction()->setChecked(m_settings->autoAlign());
    connect(m_sentences->autoAlignAction(), &QAction::toggled, this,
            [this](bool on) { m_settings->setAutoAlign(on); });
    // The dictation panel becomes the article view's cover pane, and the transcript panel sits in
    // the article view with its saved split.
    m_dictation = new DictationPanel(*m_sentences, *m_settings);
    m_articleViewer->setCoverPane(m_dictation);
    m_transcript = new TranscriptPanel(*m_sentences, *m_settings, boxes);
    m_transcript->addActions(m_sentences->boundActions());
    m_articleViewer->setTranscriptPanel(m_transcript);
    m_articleViewer->setSplitState(m_settings->transcriptSplit());
    m_cards = new CardController(*m_settings, m_services.folders.cache, this);
    m_cardActions = new CardActions(*m_sentences, *m_settings, *m_cards, *this, this);
    m_sources = new CourseSources(*m_settings, this);
    // Sources given from outside, a course folder and feeds, are added before the check for the
    // sample course.
    if (!m_services.courseFolder.isEmpty())
        m_sources->addFolder(m_services.courseFolder, false);
    for (const QString& feed : m_services.feeds)
        m_sources->addFeed(feed, false);
    // Nothing to practise with yet (no course of the learner's, nothing kept from the server):
    // the sample course, beside the server's catalogue should it come.
    m_usingSampleCourse =
        !m_services.sampleCourse.isEmpty() && !m_sources->hasLearnersOwn() &&
        m_services.courseFolder.isEmpty() && m_services.feeds.isEmpty() &&
        !QFileInfo::exists(m_services.folders.data + QLatin1String(CatalogueLoader::kCatalogueFile));
    // A catalogue file in the data folder counts as something kept from the server, so its
    // presence alone keeps the sample course away.
    if (m_usingSampleCourse)
        m_sources->useSampleCourse(m_services.sampleCourse);
    // The feed store is made before the article and catalogue controllers, which both take it by
    // reference.
    m_feeds = std::make_unique<FeedStore>();
    // The article controller opens what the catalogue chooses, from the server, a course folder or
    // a feed.
    m_articles = new ArticleController(m_services.serverBase, m_services.folders, *m_settings, *m_sources,
                                       *m_feeds, m_services.tls, m_services.readTimeout, proxyFor, this);
    m_cataloguePanel = new CataloguePanel;
    // The catalogue controller fills the panel, and it retries from retryBase as its background
    // work fails.
    m_catalogue = new CatalogueController(*m_cataloguePanel, *m_sources, *m_feeds, m_services.serverBase,
                                          m_services.folders, m_services.tls, m_services.retryBase,
                                          m_services.readTimeout, boxes, proxyFor, this);

    // The left column takes the spare width: the article page stretches above the player panel.
    // The right column has a fixed width.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    auto* left = new QVBoxLayout;
    left->addWidget(m_articleViewer->articleWidget(), 1);
    left->addWidget(m_playerPanel);
    auto* columns = new QHBoxLayout(client);
    columns->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    columns->addLayout(left, 1);
    columns->addWidget(buildRightColumn());
    setCentralWidget(client);
    // The MPRIS service is made once playback and the sentences exist, since it takes both.
    m_mpris = new MprisService(*m_playback, *m_sentences, *this, this);
    // Menus come before connectParts, and both after every part, since they reach into the
    // dictation, transcript, player and training actions.
    createMenus();
    connectParts();

    client->setMinimumSize(kMinimumClientSize);
    setAcceptDrops(true);
    // The default size counts the menu bar's height, so the client area gets the default size.
    // This size and the centring stand only when there is no saved geometry to restore.
    resize(kDefaultClientWidth, kDefaultClientHeight + menuBar()->sizeHint().height());
    centreOnScreen(*this);
    // Where the learner left the window last time, when that can still be shown.
    restoreGeometry(m_settings->windowGeometry());
    // A broken logo is worth a message, not a window without its pages and threads.
    runGuarded(boxes, [this] {
        // The logo is drawn onto the window's own background colour.
        m_logoLink->setPixmap(
            drawPicture(m_services.folders.program + QStringLiteral("libs/images/top-logo.gif"), kLogoSize,
                        kLogoOrigin, palette().color(QPalette::Window)));
    });
    // For the start-up benchmark only: the first showing of the tree with rows and the page.
    if (qEnvironmentVariableIsSet(FirstShownReport::kVariable))
        new FirstShownReport(
            *findChild<QTreeView*>(QStringLiteral("catalogueTree")),
            *findChild<QWebEngineView*>(QStringLiteral("articleView")),
            [] { logLine("shown " + std::to_string(msSinceProcessStart())); }, this);
    // The loading page stays until the catalogue arrives; catalogueShown then replaces it with the
    // last article or the first page.
    m_articleViewer->showArticle(
        m_services.folders.page(QStringLiteral("resources/pages/commands/indexloading.html")));
    m_articleViewer->showNews(
        m_services.folders.page(QStringLiteral("resources/pages/commands/boxnews.html")));
    // Started last, so whatever the background work signals finds every part built and connected.
    startBackgroundWork();
}

MainWindow::~MainWindow() {
    // The background loops write into the folders and hand news to the parts: they end first.
    m_pageRefresher.reset();
    // Playback keeps where the learner was in the settings, which go before the window's
    // children do.
    delete m_playback;
}

// The right column, from top to bottom: the catalogue panel, which takes the spare height, the
// news of fixed height, and the logo link.
QWidget* MainWindow::buildRightColumn() {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("rightColumn"));
    column->setFixedWidth(kRightColumnWidth);
    QWidget* news = m_articleViewer->newsWidget();
    news->setFixedHeight(kNewsHeight);
    // Clicking the logo opens the web site; the connection is made in connectParts.
    m_logoLink = new ClickableImage(column);
    m_logoLink->setObjectName(QStringLiteral("logoLink"));
    m_logoLink->setAccessibleName(toQString(kWebSiteHost));
    m_logoLink->setFixedSize(kLogoSize);
    m_logoLink->setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_cataloguePanel, 1);
    layout->addWidget(news);
    layout->addWidget(m_logoLink);
    return column;
}

void MainWindow::createMenus() {
    QMenu* file = menuBar()->addMenu(tr("文件"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction* openFile = file->addAction(tr("打开本地音频…"));
    openFile->setObjectName(QStringLiteral("actionOpenLocalAudio"));
    openFile->setShortcut(QKeySequence::Open);
    openFile->setToolTip(tr("打开本地音频 (Ctrl+O)"));
    // Each menu handler runs inside runGuarded, so a failure in it ends as a message box and not
    // in Qt's event loop.
    connect(openFile, &QAction::triggered, this,
            [this] { runGuarded(*m_services.boxes, [this] { chooseLocalAudio(); }); });
    QAction* openCourse = file->addAction(tr("打开课程文件夹…"));
    openCourse->setObjectName(QStringLiteral("actionOpenCourseFolder"));
    openCourse->setToolTip(tr("打开一个课程文件夹（index.txt、articles、audios），不用服务器"));
    connect(openCourse, &QAction::triggered, this,
            [this] { runGuarded(*m_services.boxes, [this] { chooseCourseFolder(); }); });
    QAction* addFeed = file->addAction(tr("添加播客订阅…"));
    addFeed->setObjectName(QStringLiteral("actionAddPodcastFeed"));
    addFeed->setToolTip(tr("把一个播客的 RSS 或 Atom 订阅地址加入课程目录"));
    connect(addFeed, &QAction::triggered, this,
            [this] { runGuarded(*m_services.boxes, [this] { choosePodcastFeed(); }); });
    m_openTranscript = file->addAction(tr("打开字幕…"));
    m_openTranscript->setObjectName(QStringLiteral("actionOpenTranscript"));
    m_openTranscript->setToolTip(tr("为正在播放的音频选一个字幕文件（WebVTT、SRT、LRC、SBV）"));
    // Disabled until audio is there to attach a transcript to; offerAudio enables it whenever a
    // path is offered.
    m_openTranscript->setEnabled(false);
    connect(m_openTranscript, &QAction::triggered, this,
            [this] { runGuarded(*m_services.boxes, [this] { chooseTranscript(); }); });
    file->addSeparator();
    QAction* settings = file->addAction(tr("设置…"));
    settings->setObjectName(QStringLiteral("actionSettings"));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this,
            [this] { runGuarded(*m_services.boxes, [this] { showSettings(); }); });
    file->addSeparator();
    QAction* exit = file->addAction(tr("退出"));
    exit->setObjectName(QStringLiteral("actionExit"));
    // Exit goes through close, so closeEvent stops the background work and saves the geometry.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // The practice menu gathers actions made by the other parts; training's, the hard-sentence
    // list, the card actions and the practice record are added below.
    m_practiceMenu =
        new PracticeMenu(*m_playback, *m_sentences, m_dictation->modeAction(), m_transcript->showAction(),
                         m_playerPanel->muteAction(), *m_settings, *m_services.boxes, this);
    menuBar()->addMenu(m_practiceMenu->menu());
    m_practiceMenu->menu()->addSeparator();
    m_practiceMenu->menu()->addAction(m_training->toggleAction());
    m_training->addSettingsMenu(m_practiceMenu->menu());
    m_practiceMenu->menu()->addAction(m_training->hardSentencesAction());
    QAction* hardList = m_practiceMenu->menu()->addAction(tr("难句本…"));
    hardList->setObjectName(QStringLiteral("actionHardSentences"));
    connect(hardList, &QAction::triggered, this,
            [this] { runGuarded(*m_services.boxes, [this] { showHardSentences(); }); });
    m_practiceMenu->menu()->addAction(m_cardActions->sendAction());
    m_practiceMenu->menu()->addAction(m_cardActions->exportDeckAction());
    m_practiceMenu->menu()->addAction(m_cardActions->exportClipsAction());
    QMenu* bounds = m_practiceMenu->menu()->addMenu(tr("句子边界"));
    bounds->setObjectName(QStringLiteral("boundsMenu"));
    bounds->addActions(m_sentences->boundActions());
    m_practiceMenu->menu()->addSeparator();
    QAction* record = m_practiceMenu->menu()->addAction(tr("学习记录…"));
    record->setObjectName(QStringLiteral("actionPracticeRecord"));
    connect(record, &QAction::triggered, this,
            [this] { runGuarded(*m_services.boxes, [this] { showPracticeRecord(); }); });

    QMenu* help = menuBar()->addMenu(tr("帮助"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* onlineHelp = help->addAction(tr("在线帮助"));
    onlineHelp->setObjectName(QStringLiteral("actionOnlineHelp"));
    QAction* about = help->addAction(tr("关于"));
    about->setObjectName(QStringLiteral("actionAbout"));
    connect(onlineHelp, &QAction::triggered, this, [this] { openWebSite(); });
    connect(about, &QAction::triggered, this,
            [this] { runGuarded(*m_services.boxes, [this] { showAbout(); }); });
}

void MainWindow::connectParts() {
    MessagePresenter& boxes = *m_services.boxes;
    // Also guarded nowhere: openWebSite only asks the launcher to open an address.
    connect(m_logoLink, &ClickableImage::clicked, this, [this] { openWebSite(); });

    // Sentence cards: asked for from the list or the keys, made off this thread, told in the
    // status line; what fails is worth a message.
    connect(m_transcript, &TranscriptPanel::sendToAnkiRequested, m_cardActions, &CardActions::sendSentence);
    // The card actions ask the transcript panel to star a sentence, and their status and the card
    // controller's progress show in the player panel's status line.
    connect(m_cardActions, &CardActions::starRequested, m_transcript, &TranscriptPanel::star);
    connect(m_cardActions, &CardActions::status, m_playerPanel, &PlayerPanel::showStatus);
    connect(m_cards, &CardController::progress, m_playerPanel, &PlayerPanel::showStatus);
    connect(m_cards, &CardController::done, m_playerPanel, &PlayerPanel::showStatus);
    // A failed card goes to an error box unless the settings dialog has been made and is showing.
    connect(m_cards, &CardController::failed, this, [this, &boxes](const QString& text) {
        // The settings page shows its own reading of Anki.
        if (!m_settingsDialog || !m_settingsDialog->isVisible())
            boxes.error(text);
    });
    // Once cards are sent, the transcript's ticks are read again, and so is the hard-sentence
    // list, if it has been opened.
    connect(m_cards, &CardController::sentToAnki, m_transcript, [this] {
        m_transcript->reloadSent();
        if (m_hardSentences)
            m_hardSentences->refresh();
    });

    // Runs each time the catalogue is shown, but m_lastArticleOffered is set on its first run
    // whichever way it ends, so the last run's article is offered only once.
    connect(m_catalogue, &CatalogueController::catalogueShown, this, [this, &boxes] {
        markDownloadedArticles();
        // The article of the last run comes back the first time the tree is there.
        const std::optional<ArticleRef> last = ArticleRef::parse(m_settings->lastArticle().toStdString());
        // When the saved article is no longer in the tree, selectArticle fails and the first page
        // is shown instead.
        if (!m_lastArticleOffered && last && m_cataloguePanel->selectArticle(*last)) {
            m_lastArticleOffered = true;
            m_mpris->setTitle(m_cataloguePanel->currentTitle());
            runGuarded(boxes, [&] { m_articles->open(*last); });
            return;
        }
        m_lastArticleOffered = true;
        // The first page replaces the loading page only when no article is opening and no audio is
        // loaded, so it never covers what the learner already chose.
        if (!m_articles->isOpening() && m_playback->audioPath().isEmpty())
            m_articleViewer->showArticle(
                m_services.folders.page(QStringLiteral("resources/pages/commands/firstpage.html")));
    });
    // The length of the audio is shown in the article view as a clock text.
    connect(&m_playback->player(), &AudioPlayer::durationChanged, m_articleViewer, [this](qint64 ms) {
        m_articleViewer->setLocalAudioLength(QString::fromStdString(formatClock(ms)));
    });
    connect(m_catalogue, &CatalogueController::offline, this,
            [this] { m_playerPanel->showStatus(tr("离线：显示上次的课程目录")); });
    // shownNodes is how many entries the panel kept, for example "只显示前 500 项".
    connect(m_catalogue, &CatalogueController::catalogueCut, this, [this](int shownNodes) {
        m_playerPanel->showStatus(tr("课程目录过长，只显示前 %1 项").arg(shownNodes));
    });
    // The learner reads the box first; if the updater then starts, the window closes.
    connect(m_catalogue, &CatalogueController::newerVersionAnnounced, this, [this, &boxes] {
        runGuarded(boxes, [&] {
            boxes.information(tr("发现新版本，点击确定开始更新。"));
            startUpdater();
        });
    });

    // One article opens at a time, and none while its audio downloads: the catalogue waits.
    connect(m_cataloguePanel, &CataloguePanel::articleChosen, this,
            [this, &boxes](const ArticleRef& article) {
                // The last article and the title are saved only when no other article is opening;
                // the article controller is asked to open it either way.
                runGuarded(boxes, [&] {
                    if (!m_articles->isOpening()) {
                        m_settings->setLastArticle(QString::fromStdString(article.text()));
                        m_mpris->setTitle(m_cataloguePanel->currentTitle());
                    }
                    m_articles->open(article);
                });
            });
    connect(m_cataloguePanel, &CataloguePanel::articleMenuRequested, this,
            [this](const ArticleRef& article, const QPoint& at) { showArticleMenu(article, at); });
    // Opening an article first makes playback prepare for it, before any of its audio is offered.
    connect(m_articles, &ArticleController::openingStarted, m_playback,
            &PlaybackController::prepareForArticle);
    connect(m_articles, &ArticleController::pageChanged, m_articleViewer, &ArticleView::showArticle);
    // An article's audio, from the server or a course folder, is never the learner's own file.
    connect(m_articles, &ArticleController::audioOffered, this,
            [this](const QString& url, const QString& path, const QString& transcriptBase) {
                // Every article's audio goes through offerAudio as server audio, whichever source
                // it came from.
                offerAudio(url, path, transcriptBase, AudioOrigin::Server);
            });
    connect(m_catalogue, &CatalogueController::sourceFailed, this,
            [this](const QString& address, const QString& text) {
                // A source that cannot be read shows in the status line with its address and text,
                // not in a box.
                m_playerPanel->showStatus(tr("无法读取课程来源 %1：%2").arg(address, text));
            });
    connect(m_articles, &ArticleController::transcriptChanged, m_sentences,
            &SentenceController::transcriptChanged);
    connect(m_articleViewer, &ArticleView::pageSentencesRead, m_sentences,
            &SentenceController::setPageSentences);
    // The sentence being spoken is marked in the page, and a click on one plays it.
    connect(m_sentences, &SentenceController::currentSentenceChanged, m_articleViewer,
            [this](int index) { m_articleViewer->showCue(m_sentences->hasTranscript() ? index + 1 : 0); });
    // Cues in the page are numbered from 1 and sentences from 0, and cue 0 marks no sentence. So
    // sentence 2 shows as cue 3, and a click on cue 3 plays sentence 2. Without a transcript,
    // clicks do nothing.
    connect(m_articleViewer, &ArticleView::cueClicked, this, [this, &boxes](int number) {
        if (m_sentences->hasTranscript())
            runGuarded(boxes, [&] { m_sentences->playSentence(number - 1); });
    });
    connect(m_dictation, &DictationPanel::activeChanged, m_articleViewer, &ArticleView::showCoverPane);
    // The transcript's scores are read again when dictation ends, so its answers show up there.
    connect(m_dictation, &DictationPanel::activeChanged, m_transcript, [this](bool active) {
        if (!active)
            m_transcript->reloadScores();
    });
    // The transcript goes beside the page again whenever the sentences change or its show action
    // is toggled.
    connect(m_sentences, &SentenceController::sentencesChanged, this, &MainWindow::placeTranscript);
    // Heard, shadowed and trained sentences are counted by their index; countSentence drops a
    // repeat of the last key.
    for (auto practised : {&SentenceController::sentenceHeard, &SentenceController::sentenceShadowed})
        connect(m_sentences, practised, this, [this](int index) { countSentence(QString::number(index)); });
    connect(m_training, &TrainingMode::sentenceTrained, this,
            [this](int index) { countSentence(QString::number(index)); });
    // Where training waits for the learner is marked on the timeline until it goes on.
    connect(m_training, &TrainingMode::waitingChanged, this, [this](bool waiting) {
        // The mark sits at the end of the sentence training waits on. When training is not
        // waiting, or the index is outside the sentences, -1 is passed.
        const int index = m_training->currentIndex();
        const bool known = waiting && index >= 0 && std::size_t(index) < m_sentences->sentences().size();
        m_playerPanel->timeline().setWaitMark(known ? int(m_sentences->sentences()[std::size_t(index)].endMs)
                                                    : -1);
    });
    // A repeated stretch counts when its first pass ends.
    const auto stretchPractised = [this] {
        // The key of a stretch is its two ends, for example "1500-4200". jumpedBack and finished
        // both count it, but the repeat check in countSentence keeps a stretch from counting twice
        // in a row.
        const ABRepeat& repeat = m_playback->repeat();
        countSentence(QStringLiteral("%1-%2").arg(repeat.aMs()).arg(repeat.bMs()));
    };
    connect(&m_playback->repeat(), &ABRepeat::jumpedBack, this, stretchPractised);
    connect(&m_playback->repeat(), &ABRepeat::finished, this, stretchPractised);
    // Each scored answer adds its right and total counts to today's dictation in the record.
    connect(m_dictation, &DictationPanel::answerScored, this, [this](int, int right, int total) {
        m_record->addDictation(QDate::currentDate(), right, total);
    });
    connect(m_transcript->showAction(), &QAction::toggled, this, &MainWindow::placeTranscript);
    connect(m_articleViewer, &ArticleView::splitChanged, this,
            [this](const QByteArray& state) { m_settings->setTranscriptSplit(state); });
    // When an article fails to open, playback is told to refuse its audio.
    connect(m_articles, &ArticleController::openingFailed, m_playback, &PlaybackController::refuseAudio);
    // The catalogue is disabled while a download runs and enabled again when it finishes, is
    // cancelled or fails. Finishing also marks the new download in the tree.
    connect(m_downloads, &DownloadController::started, this, [this] { m_cataloguePanel->setEnabled(false); });
    for (auto ended : {&DownloadController::finished, &DownloadController::cancelled})
        connect(m_downloads, ended, this, [this] { m_cataloguePanel->setEnabled(true); });
    connect(m_downloads, &DownloadController::finished, this, [this] { markDownloadedArticles(); });
    connect(m_downloads, &DownloadController::failed, this, [this] { m_cataloguePanel->setEnabled(true); });
}

// The catalogue starts first. The page refresher gets its own std::string copies of the folders
// and the server base, plus its own proxy chooser.
void MainWindow::startBackgroundWork() {
    m_catalogue->start();
    if (m_usingSampleCourse)
        m_playerPanel->showStatus(tr("正在使用示例课程"));
    m_pageRefresher = std::make_unique<PageRefresher>(
        m_services.folders.data.toStdString(), m_services.folders.cache.toStdString(),
        ThreadSettings{m_services.serverBase.toStdString(), m_services.tls, m_services.retryBase,
                       NetworkProxy::chooser(m_services.proxy)});
    m_pageRefresher->start();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Nothing may keep the program from ending: requests are cut off, and the background
    // loops stop waiting at once (they are joined when the window goes).
    m_catalogue->stop();
    // The download and the card work are stopped as well, so the window's close is not held up by
    // them.
    m_downloads->cancel();
    m_cards->stop();
    // The geometry is saved while the window still has it, before the base class closes it.
    m_settings->setWindowGeometry(saveGeometry());
    // The last counted listening seconds go to the record now, rather than waiting for the clock's
    // destructor.
    m_listening->flush();
    if (m_pageRefresher)
        m_pageRefresher->requestStop();
    QMainWindow::closeEvent(event);
}

// The predicate keeps a copy of the downloaded set as it is at this call; later downloads are
// marked by a later call.
void MainWindow::markDownloadedArticles() {
    m_cataloguePanel->markDownloaded(
        [downloaded = m_articles->downloadedArticles()](const ArticleRef& article) {
            // The ids are the server's: a course folder's or a feed's article may share one.
            return article.source.empty() && downloaded.contains(QString::fromStdString(article.id));
        });
}

// Built anew for each request and deleted when it closes. Both actions are disabled when the
// article has no downloaded audio, and the path is captured as it was when the menu opened.
void MainWindow::showArticleMenu(const ArticleRef& article, const QPoint& globalPos) {
    const QString audio = m_articles->downloadedAudio(article);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("articleMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(tr("删除音频"));
    remove->setObjectName(QStringLiteral("actionDeleteAudio"));
    QAction* folder = menu->addAction(tr("打开所在文件夹"));
    folder->setObjectName(QStringLiteral("actionOpenAudioFolder"));
    remove->setEnabled(!audio.isEmpty());
    folder->setEnabled(!audio.isEmpty());
    connect(remove, &QAction::triggered, this,
            [this, article] { runGuarded(*m_services.boxes, [&] { deleteAudio(article); }); });
    connect(folder, &QAction::triggered, this, [this, audio] {
        m_services.launcher->openUrl(QUrl::fromLocalFile(QFileInfo(audio).absolutePath()));
    });
    menu->popup(globalPos);
}

void MainWindow::deleteAudio(const ArticleRef& article) {
    // The path is read again rather than taken from the menu, and an article without audio by now
    // does nothing.
    const QString audio = m_articles->downloadedAudio(article);
    if (audio.isEmpty())
        return;
    if (!m_services.boxes->confirm(
            tr("删除音频“%1”吗？删除后需要重新下载才能播放。").arg(QFileInfo(audio).fileName())))
        return;
    // The article that plays it lets go of it first.
    if (m_playback->audioPath() == audio)
        m_playback->prepareForArticle();
    // Removed without following a link planted in the data folder.
    if (!removeFileBelow(m_services.folders.inData(audio)))
        throw Error(tr("无法删除音频文件 \"%1\"").arg(audio).toStdString());
    // After deleting, the tree is marked again, so the article no longer shows as downloaded.
    markDownloadedArticles();
    // If playback still names the deleted file, the same audio is offered again from its URL with
    // that URL's transcript base.
    if (m_playback->audioPath() == audio) {
        const QString url = m_playback->audioUrl();
        offerAudio(url, audio, m_articles->transcriptBaseFor(url), AudioOrigin::Server);
    }
}

void MainWindow::offerAudio(const QString& url, const QString& path, const QString& transcriptBase,
                            AudioOrigin origin) {
    // Set before transcriptFiles is called below, since it builds the list from this base.
    m_transcriptBase = transcriptBase;
    // A transcript can be chosen by hand whenever a path is offered.
    m_openTranscript->setEnabled(!path.isEmpty());
    m_sentences->setAudio(path, transcriptFiles(path));
    m_dictation->setAudio(path);
    // Where the audio came from goes with its stars and cards: the article chosen in the
    // catalogue, or the file itself.
    const bool fromCatalogue = origin == AudioOrigin::Server && !m_cataloguePanel->currentTitle().isEmpty();
    const QString title =
        fromCatalogue ? m_cataloguePanel->currentTitle() : QFileInfo(path).completeBaseName();
    const QString coursePath = fromCatalogue ? m_cataloguePanel->currentCoursePath() : QString();
    m_transcript->setAudio(path, title, coursePath);
    m_cardActions->setSource(path, title, coursePath);
    // Only audio with a URL gets the folder for unfinished downloads; a local file gets an empty
    // one.
    m_playback->offerAudio(url, path, url.isEmpty() ? QString() : m_services.folders.unfinishedDownloads(),
                           origin);
}

// The order sets which file is tried first: an attached transcript, then the base with each of
// kTranscriptExtensions in turn, and the base with .txt last. With no base, only the attached file
// can be listed.
QStringList MainWindow::transcriptFiles(const QString& audioPath) const {
    QStringList files;
    if (const QString attached = m_settings->attachedTranscript(audioPath); !attached.isEmpty())
        files << attached;
    if (!m_transcriptBase.isEmpty())
        for (const std::string_view extension : kTranscriptExtensions)
            files << m_transcriptBase + u'.' +
                         QString::fromLatin1(extension.data(), qsizetype(extension.size()));
    // A text without times comes last: one with times beside it is used first.
    if (!m_transcriptBase.isEmpty())
        files << m_transcriptBase + QStringLiteral(".txt");
    return files;
}

void MainWindow::chooseTranscript() {
    // The dialog opens in the folder of the audio that is open.
    const QString path = QFileDialog::getOpenFileName(
        this, tr("打开字幕"), QFileInfo(m_playback->audioPath()).absolutePath(),
        tr("字幕文件 (*.vtt *.srt *.lrc *.sbv *.ass *.ssa *.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        attachTranscript(path);
}

void MainWindow::attachTranscript(const QString& path) {
    // Throws without open audio or for a file that is not a transcript; callers run it through
    // runGuarded.
    const QString audio = m_playback->audioPath();
    if (audio.isEmpty())
        throw Error(tr("请先打开音频，再为它选字幕").toStdString());
    if (!isTranscriptFile(path))
        throw Error(tr("无法识别的字幕文件 \"%1\"（可用 .vtt、.srt、.lrc、.sbv、.ass、.ssa、.txt）")
                        .arg(path)
                        .toStdString());
    // The absolute path is kept for this audio, so it comes first in transcriptFiles whenever this
    // audio is opened again.
    m_settings->setAttachedTranscript(audio, QFileInfo(path).absoluteFilePath());
    m_sentences->setTranscriptFiles(transcriptFiles(audio));
}

// The transcript goes beside the page only when its show action is checked and there are sentences
// to show.
void MainWindow::placeTranscript() {
    m_articleViewer->setTranscriptBeside(m_transcript->showAction()->isChecked() &&
                                         !m_sentences->sentences().empty());
}

void MainWindow::chooseCourseFolder() {
    const QString path = QFileDialog::getExistingDirectory(this, tr("打开课程文件夹"), QDir::homePath());
    if (!path.isEmpty())
        openCourseFolder(path);
}

void MainWindow::openCourseFolder(const QString& path) {
    // A folder counts only if index.txt inside it is a regular file.
    if (!QFileInfo(QDir(path).filePath(QStringLiteral("index.txt"))).isFile())
        throw Error(tr("\"%1\" 不是课程文件夹：里面没有 index.txt").arg(path).toStdString());
    m_sources->addFolder(path);
}

void MainWindow::choosePodcastFeed() {
    bool ok = false;
    const QString url = QInputDialog::getText(this, tr("添加播客订阅"), tr("订阅地址（RSS 或 Atom）："),
                                              QLineEdit::Normal, QString(), &ok);
    // Cancelling, or giving only spaces, adds nothing.
    if (ok && !url.trimmed().isEmpty())
        addPodcastFeed(url);
}

void MainWindow::addPodcastFeed(const QString& url) {
    // Throws for an address that isWebAddress rejects; the trimmed address is what gets added.
    if (!isWebAddress(url))
        throw Error(tr("\"%1\" 不是订阅地址：请写 http 或 https 开头的地址").arg(url).toStdString());
    m_sources->addFeed(url.trimmed());
}

void MainWindow::chooseLocalAudio() {
    const QString path = QFileDialog::getOpenFileName(
        this, tr("打开本地音频"), QDir::homePath(),
        tr("音频文件 (*.mp3 *.wav *.ogg *.oga *.opus *.m4a *.aac *.flac *.wma *.webm);;所有文件 (*)"));
    if (!path.isEmpty())
        openLocalAudio(path);
}

void MainWindow::openLocalAudio(const QString& path) {
    const QFileInfo file(path);
    // Throws for a path that is not an existing regular file; callers show that as a box.
    if (!file.isFile())
        throw Error(tr("找不到音频文件 \"%1\"").arg(path).toStdString());
    // The learner's choice: the last run's article, when the catalogue comes, does not replace it.
    m_lastArticleOffered = true;
    // Playback lets go of the current audio before the page and the title change.
    m_playback->prepareForArticle();
    m_articleViewer->showLocalAudio(file.fileName(), QString());
    m_mpris->setTitle(file.fileName());
    // A transcript of the learner's own sits beside the file, under the same name.
    offerAudio(QString(), file.absoluteFilePath(), file.absoluteDir().filePath(file.completeBaseName()),
               AudioOrigin::Learner);
}

// The drag is accepted as soon as one of its URLs is a local file; otherwise it is left
// unaccepted.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void MainWindow::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            // Only the first local file of a drop is used; any others are ignored.
            event->acceptProposedAction();
            // A transcript goes with the audio that is open; anything else is audio to open.
            const QString path = url.toLocalFile();
            // A transcript dropped without open audio throws in attachTranscript and ends as a
            // box.
            runGuarded(*m_services.boxes, [&] {
                if (isTranscriptFile(path))
                    attachTranscript(path);
                else
                    openLocalAudio(path);
            });
            return;
        }
}

void MainWindow::openWebSite() {
    m_services.launcher->openUrl(QUrl(toQString(kWebSiteUrl)));
}

void MainWindow::showAbout() {
    // The dialog is made on first use and kept; each later call brings the same one to the front.
    if (!m_about)
        m_about = new AboutDialog(m_services.folders.program, *m_services.launcher, *m_services.boxes, this);
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void MainWindow::showSettings() {
    if (!m_settingsDialog) {
        // Made once and kept. It is loaded from the settings each time it opens, so it never shows
        // stale values.
        m_settingsDialog =
            new SettingsDialog(*m_settings, *m_sources, *m_services.proxy, *m_secrets, m_cards, this);
        // A list written out names each feed as it calls itself.
        m_settingsDialog->setFeedTitles([this](const QString& address) {
            // The title comes from the feed as last read under its source key, and is empty when
            // that feed has not been read.
            const auto feed = m_feeds->feed(CourseSource{CourseSource::Kind::Feed, address}.key());
            return feed ? QString::fromStdString(feed->title) : QString();
        });
    }
    m_settingsDialog->load();
    m_settingsDialog->open();
}

void MainWindow::showPracticeRecord() {
    if (!m_recordDialog)
        m_recordDialog = new PracticeRecordDialog(*m_record, this);
    m_recordDialog->refresh();
    m_recordDialog->show();
    m_recordDialog->raise();
    m_recordDialog->activateWindow();
}

void MainWindow::showHardSentences() {
    // Made once, with its two signals connected then; refresh on each showing reads the stars as
    // they are now.
    if (!m_hardSentences) {
        m_hardSentences = new HardSentencesDialog(*m_settings, this);
        connect(m_hardSentences, &HardSentencesDialog::sendToAnkiRequested, m_cardActions,
                &CardActions::sendStarred);
        connect(m_hardSentences, &HardSentencesDialog::sentenceChosen, this,
                [this](const QString& path, qint64 startMs) {
                    runGuarded(*m_services.boxes, [&] { openAudioAt(path, startMs); });
                });
    }
    m_hardSentences->refresh();
    m_hardSentences->show();
    m_hardSentences->raise();
    m_hardSentences->activateWindow();
}

void MainWindow::openAudioAt(const QString& path, qint64 positionMs) {
    // The file is opened only when it is not already the one playing, so choosing another sentence
    // of the same file just seeks.
    if (path != m_playback->audioPath())
        openLocalAudio(path);
    m_playback->playFrom(positionMs);
}

void MainWindow::countSentence(const QString& which) {
    // The key joins the audio path and the sentence with a newline: "/a/talk.mp3\n3" counts once,
    // however many times it comes in a row, and again after any other key.
    const QString key = m_playback->audioPath() + u'\n' + which;
    if (key == m_lastSentenceCounted)
        return;
    m_lastSentenceCounted = key;
    m_record->addSentencePractised(QDate::currentDate());
}

void MainWindow::readProxyPassword() {
    // Only a manual proxy with a user name needs a password from the store.
    const ProxyChoice choice = m_services.proxy->choice();
    if (choice.mode != ProxyChoice::Mode::Manual || choice.user.isEmpty())
        return;
    // Until the store answers, requests go without the password: the proxy asks for it then.
    m_secrets->read(SettingsDialog::kProxyPasswordKey,
                    [proxy = m_services.proxy](std::optional<QString> secret) {
                        // A password typed meanwhile is the newer one.
                        if (secret && proxy->choice().password.isEmpty())
                            proxy->setPassword(*secret);
                    });
}

void MainWindow::startUpdater() {
#ifdef Q_OS_WIN
    // The updater is looked up in the program's folder, named for the platform.
    const QString updater = m_services.folders.program + QStringLiteral("update.exe");
#else
    const QString updater = m_services.folders.program + QStringLiteral("update");
#endif
    // Only the updater installed beside the program is ever started, never a downloaded one.
    if (!m_services.launcher->startProgram(updater)) {
        // If it cannot be started, the learner is told and the window stays open.
        m_services.boxes->error(tr("无法启动更新程序 \"%1\"，请稍后重新下载安装本程序").arg(updater));
        return;
    }
    // Closing after a successful start lets the updater replace the program.
    close();
}

} // namespace kb
