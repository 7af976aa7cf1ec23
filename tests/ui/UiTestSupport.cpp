/*
 * Builds the folders, services and window handle that UI tests share. ProgramFolder fills a
 * temporary folder with the shipped files. TestServices turns its own fields into AppServices,
 * with recorders, a silent player, and settings written into its own config folder. WindowDriver
 * finds the window's widgets by object name and drives them with synthetic mouse input. The
 * services hand out pointers to the TestServices' launcher and boxes, so the TestServices must
 * outlive any window built from them.
 */
#include "UiTestSupport.h"

#include "audio/AudioPlayer.h"
#include "content/TlsContext.h"
#include "ui/AppSettings.h"
#include "ui/ArticleController.h"
#include "ui/BrowserPane.h"
#include "ui/CatalogueModel.h"
#include "ui/DownloadController.h"
#include "ui/MainWindow.h"
#include "ui/NetworkProxy.h"
#include "ui/PlaybackController.h"
#include "ui/TimelineSlider.h"
#include "ui/VolumeSlider.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace kb::test {

namespace {

// Walks the model depth first, writing a line for each node before its children. For example, Talk
// under Daily comes out as two blanks, then "Talk", then its kind in brackets. The data text takes
// precedence over the kind when a node has both.
void appendTree(const QAbstractItemModel& model, const QModelIndex& parent, int depth, QString& out) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        out += QString(depth * 2, u' ') + index.data().toString();
        const QVariant data = index.data(CatalogueModel::DataTextRole);
        const QVariant kind = index.data(CatalogueModel::KindRole);
        if (data.isValid() || kind.isValid())
            out += QStringLiteral(" [%1]").arg(data.isValid() ? data.toString() : kind.toString());
        out += u'\n';
        appendTree(model, index, depth + 1, out);
    }
}

} // namespace

ProgramFolder::ProgramFolder() {
    const QDir source(QStringLiteral(KB_DATA_DIR));
    // KB_SHIPPED_FILES is a colon-separated list of paths relative to KB_DATA_DIR. Each file is
    // copied to the same relative path, after its parent folders are made.
    for (const QString& relative : QStringLiteral(KB_SHIPPED_FILES).split(u':')) {
        const QString target = path() + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(source.filePath(relative), target);
    }
}

AppServices TestServices::services() {
    AppServices s;
    s.folders = folders();
    s.folders.makeWritableFolders();
    // Where tests put audio and pages by hand, as an earlier run of the program would have.
    for (const char* relative : {"resources/audios", "resources/pages"})
        QDir().mkpath(s.folders.data + QLatin1String(relative));
    s.serverBase = serverBase;
    s.sampleCourse = sampleCourse;
    // An empty tls falls back to a context built with no extra CA file.
    s.tls = tls ? tls : TlsContext::create(std::nullopt);
    s.playerFactory = [] { return std::make_unique<AudioPlayer>(AudioPlayer::silentSink); };
    s.retryBase = retryBase;
    s.speechModel = speechModel;
    {
        // The settings are written to the test's own config and state folders and go out of scope
        // before the window exists. Automatic alignment is switched off unless the test asked for
        // speech jobs.
        AppSettings settings(s.folders.config, s.folders.state);
        if (!speechJobs)
            settings.setAutoAlign(false);
        settings.setProxyChoice(proxy);
    }
    s.proxy = std::make_shared<NetworkProxy>(proxy);
    // These point into this TestServices, so it must outlive the window that receives the
    // services.
    s.launcher = &launcher;
    s.boxes = &boxes;
    return s;
}

// part throws when a name is missing, so a renamed widget makes construction fail with that name.
WindowDriver::WindowDriver(MainWindow& w)
    : window(w)
    , tree(part<QTreeView>(w, "catalogueTree"))
    , articleView(part<BrowserPane>(w, "articleView"))
    , newsView(part<BrowserPane>(w, "newsView"))
    , status(part<QLabel>(w, "statusLabel"))
    , note(part<QLabel>(w, "noteLabel"))
    , clock(part<QLabel>(w, "clockLabel"))
    , timeline(part<TimelineSlider>(w, "timeline"))
    , progress(part<QProgressBar>(w, "downloadProgress"))
    , playButton(part<QToolButton>(w, "playButton"))
    , stopButton(part<QToolButton>(w, "stopButton"))
    , markAButton(part<QToolButton>(w, "markAButton"))
    , markBButton(part<QToolButton>(w, "markBButton"))
    , clearABButton(part<QToolButton>(w, "clearABButton"))
    , muteButton(part<QToolButton>(w, "muteButton"))
    , volume(part<VolumeSlider>(w, "volumeSlider"))
    , playback(part<PlaybackController>(w, "playbackController"))
    , articles(part<ArticleController>(w, "articleController"))
    , downloads(part<DownloadController>(w, "downloadController")) {}

bool WindowDriver::waitForCatalogue() {
    if (!waitFor([&] { return tree.isEnabled(); }))
        return false;
    // Expanding every branch lets findItem and doubleClick reach nested articles, which have no
    // visible rect while collapsed.
    tree.expandAll();
    return true;
}

void WindowDriver::click(QToolButton& button) {
    QTest::mouseClick(&button, Qt::LeftButton);
}

QModelIndex WindowDriver::findItem(const QString& caption) const {
    const QAbstractItemModel& model = *tree.model();
    // The search starts at the first top-level row, is recursive, and stops at one hit, so the
    // first match in model order wins.
    const QModelIndexList found =
        model.match(model.index(0, 0), Qt::DisplayRole, caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

void WindowDriver::doubleClickArticle(const QString& caption) {
    const QModelIndex index = findItem(caption);
    if (!index.isValid()) {
        ADD_FAILURE() << "no article " << caption.toStdString();
        return;
    }
    doubleClick(index);
}

void WindowDriver::doubleClick(const QModelIndex& index) {
    // Scrolling first keeps the rect's centre inside the viewport, so the synthetic clicks land on
    // the row.
    tree.scrollTo(index);
    tree.setCurrentIndex(index);
    const QPoint at = tree.visualRect(index).center();
    // A double click as the mouse makes it: press and release, then the second press.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
}

QString WindowDriver::treeText() const {
    QString out;
    appendTree(*tree.model(), {}, 0, out);
    return out;
}

void WindowDriver::seekByMouse(int ms) {
    timeline.setSliderPosition(ms); // what a drag does; the stored position follows
    // The release at a fixed point ends the drag, so the slider reports the position set above.
    QTest::mouseRelease(&timeline, Qt::LeftButton, {}, QPoint(5, 5));
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace kb::test
