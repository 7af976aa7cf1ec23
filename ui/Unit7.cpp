/*
 * Builds and drives the main window. Widgets are placed at fixed pixel positions and wired through
 * connectGuarded, so each handler runs under the message presenter, and two HTTP clients pump the
 * event loop while they wait. FormCreate sets the start state and then starts the catalogue loader
 * and the page refresher. The loader posts a WM_UPDATEDATA event, which event() turns into
 * loadResTree on the UI thread; it fills the tree through TreeSink, and a newer version starts the
 * updater and closes the window. Closing cuts requests and asks both threads to stop, and the
 * destructor joins them before disarming the A-B repeat.
 */
#include "ui/Unit7.h"

#include "audio/ABRepeat.h"
#include "audio/MediaDevice.h"
#include "audio/sound.h"
#include "common/Product.h"
#include "common/Version.h"
#include "content/Catalogue.h"
#include "content/HttpClient.h"
#include "content/ServerApi.h"
#include "content/Fetch.h"
#include "content/TextLines.h"
#include "content/CatalogueLoader.h"
#include "content/PageRefresher.h"
#include "ui/BrowserPane.h"
#include "ui/ClickableImage.h"
#include "ui/FormHelpers.h"
#include "ui/HandlerGuard.h"
#include "ui/JvTrackBar.h"
#include "ui/JvTracker.h"
#include "ui/Pictures.h"
#include "ui/PracticeMenu.h"
#include "ui/Services.h"
#include "ui/WindowPlacement.h"
#include "ui/about.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>

#include <cstdio>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

// The form's own pictures are compiled into the ui library; a static library has to
// register them by hand.
static void initFormResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this helper sits at global scope. It
    // must run before any formPicture call reads from the registered prefix.
    Q_INIT_RESOURCE(resources);
}

namespace kb {

namespace {

// The savepath that means "do not store the body".
constexpr std::string_view kNotSave = "notsave";
// Both timers tick once a second; neither is started here.
constexpr int kTimerIntervalMs = 1000;
constexpr int kTreeIndent = 19;
// Each pump spends at most 50 ms on pending events before returning to the waiting request.
constexpr int kPumpSliceMs = 50;
constexpr int kSliderFormMax = 255; // the slider's range as the form gives it, before start-up narrows it
const QPoint kLogoOrigin(3, 0);

// Names a widget and places it in its parent's coordinates, then hands the same pointer back, so
// creating, naming and placing fit in one expression.
template <typename W> W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// Every form button is 25 pixels high and starts disabled.
QPushButton* button(QWidget* parent, const char* name, int x, int y, int width, const QString& text) {
    auto* b = place(new QPushButton(text, parent), name, x, y, width, 25);
    b->setEnabled(false);
    return b;
}

// The UI pump: what a request on the UI thread runs while it waits for the network.
void IdAntiFreeze1() {
    // Events handled here, clicks included, can run window handlers in the middle of a request.
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpSliceMs);
}

QPixmap formPicture(const char* resource) {
    return QPixmap(QStringLiteral(":/kestrin/images/") + QLatin1String(resource));
}

} // namespace

// Order matters: resources are registered before the components load pictures, and the menu and
// FormCreate come after the widgets they use. FormCreate runs under the guard, so a failure there
// shows a box instead of leaving the constructor by an exception.
TForm7::TForm7(FormServices services, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint)
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("Form7"));
    initFormResources();
    createComponents();
    createMenu();
    runGuarded(*m_services.boxes, [this] { FormCreate(); });
}

TForm7::~TForm7() {
    // The threads post to this window and the repeat watches the device: both stop first.
    m_loadListThread.reset();
    m_updateHtmlThread.reset();
    abRepeat->disarm();
}

bool TForm7::event(QEvent* event) {
    // The loader's custom event type. Returning true marks it handled, so QMainWindow never sees
    // it.
    if (event->type() == QEvent::Type(WM_UPDATEDATA)) {
        runGuarded(*m_services.boxes, [this] { WMUpdateData(); });
        return true;
    }
    return QMainWindow::event(event);
}

void TForm7::closeEvent(QCloseEvent* event) {
    // Nothing may keep the program from ending: a request of the window is cut off, and the
    // background threads stop waiting at once (they are joined when the window goes).
    HTTP->disconnect();
    m_fetchClient->disconnect();
    if (m_loadListThread)
        m_loadListThread->requestStop();
    if (m_updateHtmlThread)
        m_updateHtmlThread->requestStop();
    QMainWindow::closeEvent(event);
}

template <typename Sender, typename Signal, typename Handler>
void TForm7::connectGuarded(Sender* sender, Signal signal, Handler handler) {
    connect(sender, signal, this,
            [this, handler] { runGuarded(*m_services.boxes, [&] { (this->*handler)(); }); });
}

void TForm7::createComponents() {
    setWindowTitle(toQString(kAppTitle) + QStringLiteral("-") + toQString(kProductFamily) +
                   QStringLiteral("  ") + toQString(kWebSiteHost));
    QFont font(QStringLiteral("Tahoma"), 8);
    setFont(font);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // The client area has a fixed size; together with the size constraint set at the end, the
    // window is that size plus the menu bar.
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    Panel1 = place(new QFrame(client), "Panel1", 552, -1, 255, 569);
    Panel1->setFrameShape(QFrame::StyledPanel);
    Image3 = place(new QLabel(Panel1), "Image3", 7, 5, 226, 24);
    Image3->setPixmap(formPicture("title-strip.png"));
    TreeView1 = place(new QTreeWidget(Panel1), "TreeView1", 7, 30, 226, 300);
    TreeView1->setFrameShape(QFrame::NoFrame);
    TreeView1->setIndentation(kTreeIndent);
    TreeView1->setHeaderHidden(true);
    TreeView1->setEnabled(false);
    // A placeholder row shows while the catalogue loads; loadResTree clears it and enables the
    // tree.
    TreeView1->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("正在加载列表....")}));
    Image2 = place(new QLabel(Panel1), "Image2", 8, 336, 226, 25);
    Image2->setPixmap(formPicture("news-heading.png"));
    WebBrowser2 = place(new BrowserPane(*m_services.launcher, Panel1), "WebBrowser2", 8, 360, 226, 150);
    Image1 = place(new ClickableImage(Panel1), "Image1", 0, 522, 242, 31);
    Image1->setCursor(Qt::PointingHandCursor);
    connectGuarded(Image1, &ClickableImage::clicked, &TForm7::Image1Click);

    Panel2 = place(new QFrame(client), "Panel2", -7, -4, 553, 576);
    Panel2->setFrameShape(QFrame::NoFrame);
    WebBrowser1 = place(new BrowserPane(*m_services.launcher, Panel2), "WebBrowser1", 12, 8, 541, 425);
    Label1 = autoLabel(Panel2, "Label1", 24, 449, QStringLiteral("Label1"));
    Label2 = autoLabel(Panel2, "Label2", 434, 449, QStringLiteral("Label2"));
    TrackBar1 = place(new JvTrackBar(Panel2), "TrackBar1", 7, 468, 528, 31);
    QPalette maroon = TrackBar1->palette();
    maroon.setColor(QPalette::Window, QColor(128, 0, 0));
    TrackBar1->setPalette(maroon);
    TrackBar1->setEnabled(false);
    JvXPProgressBar1 = place(new QProgressBar(Panel2), "JvXPProgressBar1", 16, 468, 519, 15);
    JvXPProgressBar1->setTextVisible(false);
    JvXPProgressBar1->setVisible(false);
    PlayButton = button(Panel2, "PlayButton", 16, 505, 75, QStringLiteral("播放"));
    StopButton = button(Panel2, "StopButton", 108, 505, 75, QStringLiteral("停止"));
    AButton = button(Panel2, "AButton", 201, 505, 40, QStringLiteral("A"));
    BButton = button(Panel2, "BButton", 267, 505, 40, QStringLiteral("B"));
    ClearABButton = button(Panel2, "ClearABButton", 329, 505, 75, QStringLiteral("清除AB"));
    Image4 = place(new ClickableImage(Panel2), "Image4", 20, 536, 16, 15);
    Image4->setPixmap(formPicture("speaker.png"));
    Image4->setCursor(Qt::PointingHandCursor);
    JvTracker1 = place(new JvTracker(Panel2), "JvTracker1", 35, 538, 162, 11);
    // The volume slider keeps the form's wide range until FormCreate has read the system volume
    // and narrowed the range to kVolumeSliderMax.
    JvTracker1->setMaximum(kSliderFormMax);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerIntervalMs);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kTimerIntervalMs);

    MediaPlayer1 = m_services.mediaDeviceFactory();
    IdSSLIOHandlerSocketOpenSSL1 = m_services.tls;
    // Both clients share the TLS handler and the read timeout. HTTP carries the window's own
    // requests with progress; m_fetchClient carries small fetches such as the catalogue. Both pump
    // the UI while waiting.
    HttpClientOptions httpOptions = HttpClientOptions::window([] { IdAntiFreeze1(); });
    httpOptions.idleReadTimeoutMs = m_services.windowReadTimeout;
    HTTP = std::make_unique<HttpClient>(httpOptions);
    HTTP->setTls(IdSSLIOHandlerSocketOpenSSL1);
    HttpClientOptions fetchOptions = HttpClientOptions::windowSmallFetches([] { IdAntiFreeze1(); });
    fetchOptions.idleReadTimeoutMs = m_services.windowReadTimeout;
    m_fetchClient = std::make_unique<HttpClient>(fetchOptions);
    m_fetchClient->setTls(IdSSLIOHandlerSocketOpenSSL1);
    // Progress events arrive inside a running request; a handler that fails shows its box
    // there and the transfer goes on.
    HTTP->setProgressHandlers({[this](std::uint64_t max) {
                                   runGuarded(*m_services.boxes, [&] { HTTPWorkBegin(std::int64_t(max)); });
                               },
                               [this](std::uint64_t count) {
                                   runGuarded(*m_services.boxes, [&] { HTTPWork(std::int64_t(count)); });
                               },
                               [this] { runGuarded(*m_services.boxes, [&] { HTTPWorkEnd(); }); }});
    abRepeat = new ABRepeat(this);
    // The thumb jumps back with the repeat, so the bar shows the A point at once.
    connect(abRepeat, &ABRepeat::jumpedBack, this,
            [this](qint64 aMs) { TrackBar1->setThumbPosition(int(aMs)); });
    // A repeat with a set number of passes ends as if the learner had cleared it.
    connectGuarded(abRepeat, &ABRepeat::finished, &TForm7::ClearABButtonClick);

    connectGuarded(PlayButton, &QPushButton::clicked, &TForm7::PlayButtonClick);
    connectGuarded(StopButton, &QPushButton::clicked, &TForm7::StopButtonClick);
    connectGuarded(AButton, &QPushButton::clicked, &TForm7::AButtonClick);
    connectGuarded(BButton, &QPushButton::clicked, &TForm7::BButtonClick);
    connectGuarded(ClearABButton, &QPushButton::clicked, &TForm7::ClearABButtonClick);
    connectGuarded(TrackBar1, &JvTrackBar::changed, &TForm7::TrackBar2Change);
    connectGuarded(Timer1, &QTimer::timeout, &TForm7::Timer1Timer);
    connectGuarded(Image4, &ClickableImage::clicked, &TForm7::Image4Click);
    connectGuarded(Timer2, &QTimer::timeout, &TForm7::Timer2Timer);
    connectGuarded(TreeView1, &QTreeWidget::itemDoubleClicked, &TForm7::TreeView1DblClick);
    connect(JvTracker1, &JvTracker::changedValue, this,
            [this](int v) { runGuarded(*m_services.boxes, [&] { JvTracker1ChangedValue(v); }); });
    // The window cannot be resized: its size follows the fixed client area and the menu.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm7::createMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = MainMenu1->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("fileMenu"));
    menuExit = file->addAction(QStringLiteral("退出"));
    menuExit->setObjectName(QStringLiteral("menuExit"));
    QMenu* help = MainMenu1->addMenu(QStringLiteral("帮助"));
    practiceMenu = new PracticeMenu(*this, help->menuAction());
    help->setObjectName(QStringLiteral("helpMenu"));
    onlineHelp = help->addAction(QStringLiteral("在线帮助"));
    onlineHelp->setObjectName(QStringLiteral("onlineHelp"));
    menuAbout = help->addAction(QStringLiteral("关于"));
    menuAbout->setObjectName(QStringLiteral("menuAbout"));
    connectGuarded(menuExit, &QAction::triggered, &TForm7::menuExitClick);
    connectGuarded(onlineHelp, &QAction::triggered, &TForm7::onlineHelpClick);
    connectGuarded(menuAbout, &QAction::triggered, &TForm7::menuAboutClick);
}

void TForm7::setFormLoaction() {
    centreOnScreen(*this);
}

void TForm7::FormCreate() {
    // adjustSize runs first so the window is centred at its final size.
    adjustSize();
    setFormLoaction();
    appVersion = toQString(kVersion);
    theVolume = std::make_unique<TVolume>();
    // Each channel's level is applied only when above zero, the right after the left, so a nonzero
    // right level is the one kept. With both at zero the slider keeps its form value. volumeLevel
    // is read before the range is narrowed.
    if (theVolume->LeftVolume() > 0)
        JvTracker1->setValue(theVolume->LeftVolume());
    if (theVolume->RightVolume() > 0)
        JvTracker1->setValue(theVolume->RightVolume());
    volumeLevel = JvTracker1->value();
    JvTracker1->setMinimum(0);
    JvTracker1->setMaximum(kVolumeSliderMax);
    appPath = m_services.folders.program;
    Timer1->stop();
    Timer2->stop();
    playState = psIdle;
    abLooping = false;
    aMarked = false;
    JvXPProgressBar1->setVisible(false);
    TrackBar1->setEnabled(false);
    lastReceivedKB = 0;
    downloadActive = false;
    // A broken logo is worth a message, not a window without its pages and threads.
    runGuarded(*m_services.boxes, [this] { drawLogo(); });
    HTTP->setUserAgent(std::string(kUserAgentPrefix) + appVersion.toStdString());
    // The fetch client copies HTTP's agent so both send the same one.
    m_fetchClient->setUserAgent(HTTP->userAgent());
    Label2->clear();
    Label1->clear();
    WebBrowser1->showFile(
        m_services.folders.page(QStringLiteral("resources/pages/commands/indexloading.html")));
    WebBrowser2->showFile(m_services.folders.page(QStringLiteral("resources/pages/commands/boxnews.html")));
    // The threads start last: the loader's event fills TreeView1 and the browser pane, which must
    // be set up by then.
    startBackgroundThreads();
}

void TForm7::drawLogo() {
    const QString path = appPath + QStringLiteral("libs/images/top-logo.gif");
    // The logo is drawn at kLogoOrigin over the panel's own background colour, sized to the image
    // label.
    Image1->setPixmap(
        drawPicture(path, Image1->size(), kLogoOrigin, Panel1->palette().color(QPalette::Window)));
}

void TForm7::startBackgroundThreads() {
    const ThreadSettings settings{m_services.serverBase.toStdString(), m_services.tls, m_services.retryBase};
    // The loader only ever posts to the window; Qt delivers the event on the UI thread.
    m_loadListThread = std::make_unique<CatalogueLoader>(
        [this] { QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_UPDATEDATA))); },
        m_services.folders.cache.toStdString(), settings);
    m_updateHtmlThread = std::make_unique<PageRefresher>(m_services.folders.data.toStdString(),
                                                         m_services.folders.cache.toStdString(), settings);
    m_loadListThread->start();
    m_updateHtmlThread->start();
}

// ---- Catalogue ----

namespace {

// Puts the catalogue's nodes into the tree widget; each keeps its data text in the user role.
class TreeSink : public CatalogueSink {
public:
    explicit TreeSink(QTreeWidget& tree, std::function<void(const std::string&)> onVersion)
        : m_tree(tree)
        , m_onVersion(std::move(onVersion)) {}
    // parent is kTopLevel or an index this sink returned earlier, so a parent must be added before
    // its children. For example, the first node returns 0, and a child of it passes 0 and gets 1.
    int addNode(int parent, const std::string& caption, const std::string& data) override {
        auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(caption)});
        item->setData(0, Qt::UserRole, QString::fromStdString(data));
        if (parent == kTopLevel)
            m_tree.addTopLevelItem(item);
        else
            m_items[std::size_t(parent)]->addChild(item);
        m_items.push_back(item);
        return int(m_items.size() - 1);
    }
    void newerVersionAnnounced(const std::string& latestVersion) override { m_onVersion(latestVersion); }

private:
    QTreeWidget& m_tree;
    std::function<void(const std::string&)> m_onVersion;
    std::vector<QTreeWidgetItem*> m_items;
};

} // namespace

void TForm7::WMUpdateData() {
    loadResTree();
}

void TForm7::loadResTree() {
    const QString listFile = m_services.folders.cache + QLatin1String(CatalogueLoader::kCatalogueFile);
    // When the loader left no file, the catalogue is fetched here, on the UI thread, with the pump
    // running.
    if (!QFile::exists(listFile))
        getServerData(QString::fromStdString(catalogueUrl(m_services.serverBase.toStdString())), listFile);
    try {
        const std::vector<std::string> lines = readListFile(listFile.toStdString());
        TreeView1->clear();
        // Updates are off during the fill, so the tree is not repainted for each node.
        TreeView1->setUpdatesEnabled(false);
        // A newer version shows a notice, then starts the updater, which closes this window once
        // the updater has started.
        TreeSink sink(*TreeView1, [this](const std::string&) {
            m_services.boxes->information(QStringLiteral("发现新版本，点击确定开始更新。"));
            startUpdater();
        });
        readCatalogue(lines, appVersion.toStdString(), sink);
    } catch (const std::exception& e) {
        // A damaged catalogue keeps what was read so far; the rest is not worth a message.
        std::fprintf(stderr, "kestrin-box: catalogue reading stopped: %s\n", e.what());
        QFile::remove(listFile);
    }
    // The file is removed after every read, so each later call finds it missing and fetches it
    // again.
    QFile::remove(listFile);
    TreeView1->setEnabled(true);
    TreeView1->setUpdatesEnabled(true);
    WebBrowser1->showFile(m_services.folders.page(QStringLiteral("resources/pages/commands/firstpage.html")));
}

void TForm7::startUpdater() {
#ifdef Q_OS_WIN
    const QString updater = appPath + QStringLiteral("update.exe");
#else
    const QString updater = appPath + QStringLiteral("update");
#endif
    // Only the updater beside the program is ever started, never one found elsewhere.
    if (!m_services.launcher->startProgram(updater)) {
        m_services.boxes->error(
            QStringLiteral("无法启动更新程序 \"%1\"，请稍后重新下载安装本程序").arg(updater));
        return;
    }
    close();
}

QString TForm7::getServerData(const QString& url, const QString& savepath, std::size_t maxBytes) {
    // A savepath equal to kNotSave returns the body as text; any other path writes the body there
    // and returns an empty string. maxBytes is passed on to either fetch.
    if (savepath != toQString(kNotSave)) {
        fetchToFile(*m_fetchClient, url.toStdString(), savepath.toStdString(), maxBytes);
        return {};
    }
    return QString::fromStdString(fetchText(*m_fetchClient, url.toStdString(), maxBytes));
}

void TForm7::menuExitClick() {
    close();
}

void TForm7::onlineHelpClick() {
    m_services.launcher->openUrl(QUrl(toQString(kWebSiteUrl)));
}

void TForm7::Image1Click() {
    // The logo opens the same help page as the menu.
    onlineHelpClick();
}

void TForm7::menuAboutClick() {
    // Each click makes a new about form, parented to the window so it goes when the window goes.
    auto* about = new TAboutForm(appPath, *m_services.launcher, *m_services.boxes, this);
    about->show();
}

} // namespace kb
