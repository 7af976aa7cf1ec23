#include "ui/MainWindow.h"

#include "audio/AudioPlayer.h"
#include "common/Product.h"
#include "content/PageRefresher.h"
#include "ui/AboutDialog.h"
#include "ui/ArticleController.h"
#include "ui/ArticleView.h"
#include "ui/CatalogueController.h"
#include "ui/CataloguePanel.h"
#include "ui/ClickableImage.h"
#include "ui/DownloadController.h"
#include "ui/Utf8Text.h"
#include "ui/HandlerGuard.h"
#include "ui/Pictures.h"
#include "ui/PlaybackController.h"
#include "ui/PlayerPanel.h"
#include "ui/PracticeMenu.h"
#include "ui/Services.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QVBoxLayout>

// The window's own pictures are compiled into the ui library; a static library has to
// register them by hand.
static void initWindowResources() {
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

} // namespace

MainWindow::MainWindow(AppServices services, QWidget* parent)
    : QMainWindow(parent)
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("mainWindow"));
    initWindowResources();
    setWindowTitle(toQString(kAppTitle) + QStringLiteral("-") + toQString(kProductFamily) +
                   QStringLiteral("  ") + toQString(kWebSiteHost));
    MessagePresenter& boxes = *m_services.boxes;

    m_downloads = new DownloadController(m_services.tls, m_services.readTimeout, this);
    m_articleViewer = new ArticleView(*m_services.launcher, this);
    m_playerPanel = new PlayerPanel(m_services.folders.program, boxes);
    m_playback =
        new PlaybackController(m_services.playerFactory(), *m_playerPanel, *m_downloads, boxes, this);
    m_articles = new ArticleController(m_services.serverBase, m_services.folders, m_services.tls,
                                       m_services.readTimeout, this);
    m_cataloguePanel = new CataloguePanel;
    m_catalogue =
        new CatalogueController(*m_cataloguePanel, m_services.serverBase, m_services.folders, m_services.tls,
                                m_services.retryBase, m_services.readTimeout, boxes, this);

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
    createMenus();
    connectParts();

    client->setMinimumSize(kMinimumClientSize);
    resize(kDefaultClientWidth, kDefaultClientHeight + menuBar()->sizeHint().height());
    centreOnScreen(*this);
    // A broken logo is worth a message, not a window without its pages and threads.
    runGuarded(boxes, [this] {
        m_logoLink->setPixmap(
            drawPicture(m_services.folders.program + QStringLiteral("libs/images/top-logo.gif"), kLogoSize,
                        kLogoOrigin, palette().color(QPalette::Window)));
    });
    m_articleViewer->showArticle(
        m_services.folders.page(QStringLiteral("resources/pages/commands/indexloading.html")));
    m_articleViewer->showNews(
        m_services.folders.page(QStringLiteral("resources/pages/commands/boxnews.html")));
    startBackgroundWork();
}

MainWindow::~MainWindow() {
    // The background loops write into the folders and hand news to the parts: they end first.
    m_pageRefresher.reset();
}

QWidget* MainWindow::buildRightColumn() {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("rightColumn"));
    column->setFixedWidth(kRightColumnWidth);
    QWidget* news = m_articleViewer->newsWidget();
    news->setFixedHeight(kNewsHeight);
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
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction* exit = file->addAction(QStringLiteral("退出"));
    exit->setObjectName(QStringLiteral("actionExit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    m_practiceMenu = new PracticeMenu(*m_playback, *m_services.boxes, this);
    menuBar()->addMenu(m_practiceMenu->menu());

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* onlineHelp = help->addAction(QStringLiteral("在线帮助"));
    onlineHelp->setObjectName(QStringLiteral("actionOnlineHelp"));
    QAction* about = help->addAction(QStringLiteral("关于"));
    about->setObjectName(QStringLiteral("actionAbout"));
    connect(onlineHelp, &QAction::triggered, this, [this] { openWebSite(); });
    connect(about, &QAction::triggered, this,
            [this] { runGuarded(*m_services.boxes, [this] { showAbout(); }); });
}

void MainWindow::connectParts() {
    MessagePresenter& boxes = *m_services.boxes;
    connect(m_logoLink, &ClickableImage::clicked, this, [this] { openWebSite(); });

    connect(m_catalogue, &CatalogueController::catalogueShown, this, [this] {
        m_articleViewer->showArticle(
            m_services.folders.page(QStringLiteral("resources/pages/commands/firstpage.html")));
    });
    connect(m_catalogue, &CatalogueController::newerVersionAnnounced, this, [this, &boxes] {
        runGuarded(boxes, [&] {
            boxes.information(QStringLiteral("发现新版本，点击确定开始更新。"));
            startUpdater();
        });
    });

    // One article opens at a time, and none while its audio downloads: the catalogue waits.
    connect(m_cataloguePanel, &CataloguePanel::articleChosen, this, [this, &boxes](const QString& dataText) {
        runGuarded(boxes, [&] { m_articles->open(dataText); });
    });
    connect(m_articles, &ArticleController::openingStarted, m_playback,
            &PlaybackController::prepareForArticle);
    connect(m_articles, &ArticleController::pageChanged, m_articleViewer, &ArticleView::showArticle);
    connect(m_articles, &ArticleController::audioOffered, this,
            [this](const QString& url, const QString& path) {
                m_playback->offerAudio(url, path, m_services.folders.cache + QStringLiteral("downloads"));
            });
    connect(m_articles, &ArticleController::openingFailed, m_playback, &PlaybackController::refuseAudio);
    connect(m_downloads, &DownloadController::started, this, [this] { m_cataloguePanel->setEnabled(false); });
    for (auto ended : {&DownloadController::finished, &DownloadController::cancelled})
        connect(m_downloads, ended, this, [this] { m_cataloguePanel->setEnabled(true); });
    connect(m_downloads, &DownloadController::failed, this, [this] { m_cataloguePanel->setEnabled(true); });
}

void MainWindow::startBackgroundWork() {
    m_catalogue->start();
    m_pageRefresher = std::make_unique<PageRefresher>(
        m_services.folders.data.toStdString(), m_services.folders.cache.toStdString(),
        ThreadSettings{m_services.serverBase.toStdString(), m_services.tls, m_services.retryBase});
    m_pageRefresher->start();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Nothing may keep the program from ending: requests are cut off, and the background
    // loops stop waiting at once (they are joined when the window goes).
    m_catalogue->stop();
    m_downloads->cancel();
    if (m_pageRefresher)
        m_pageRefresher->requestStop();
    QMainWindow::closeEvent(event);
}

void MainWindow::openWebSite() {
    m_services.launcher->openUrl(QUrl(toQString(kWebSiteUrl)));
}

void MainWindow::showAbout() {
    if (!m_about)
        m_about = new AboutDialog(m_services.folders.program, *m_services.launcher, *m_services.boxes, this);
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void MainWindow::startUpdater() {
#ifdef Q_OS_WIN
    const QString updater = m_services.folders.program + QStringLiteral("update.exe");
#else
    const QString updater = m_services.folders.program + QStringLiteral("update");
#endif
    // Only the updater installed beside the program is ever started, never a downloaded one.
    if (!m_services.launcher->startProgram(updater)) {
        m_services.boxes->error(
            QStringLiteral("无法启动更新程序 \"%1\"，请稍后重新下载安装本程序").arg(updater));
        return;
    }
    close();
}

} // namespace kb
