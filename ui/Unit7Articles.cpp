// The main window's articles: opening one from the catalogue, and downloading its audio.
#include "ui/Unit7.h"

#include "common/Error.h"
#include "content/AddressPolicy.h"
#include "content/FieldList.h"
#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/ResumableDownload.h"
#include "content/SafePath.h"
#include "content/ServerApi.h"
#include "content/Fetch.h"
#include "ui/BrowserPane.h"
#include "ui/FormHelpers.h"
#include "ui/JvTrackBar.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <limits>
#include <optional>

namespace kb {

namespace {
constexpr std::int64_t kBytesPerKB = 1024;
constexpr unsigned long kPageSettleMs = 10;
} // namespace

// ---- Article selection ----

void TForm7::TreeView1DblClick() {
    const QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item)
        return;
    const QVariant data = item->data(0, Qt::UserRole);
    if (!data.isValid())
        return; // the start item
    const QString dataText = data.toString();
    if (dataText == u"0" || dataText == u"1")
        return; // a category or sub-category
    // One request at a time on the window's client: no second article while this one opens.
    TreeView1->setEnabled(false);
    try {
        openArticle(dataText);
    } catch (const std::exception& e) {
        // The article simply does not open; the labels say how far it came.
        std::fprintf(stderr, "kestrin-box: article not opened: %s\n", e.what());
    }
    TreeView1->setEnabled(true);
}

void TForm7::openArticle(const QString& dataText) {
    // Whatever the player was doing belongs to the previous article.
    if (playState == psPlaying || playState == psPaused || playState == psRepositioned)
        stopPlayer();
    Label1->setText(QStringLiteral("正在准备音频...."));
    Label1->adjustSize();
    Label2->clear();
    PlayButton->setEnabled(false);

    const std::string id = FieldList(dataText.toStdString(), '|', SplitMode::Loose).at(0);
    if (!isPlainFileName(id)) {
        Label1->setText(QStringLiteral("文章编号无效，无法打开这篇文章"));
        Label1->adjustSize();
        return;
    }
    const QString page = m_services.folders.data + QStringLiteral("resources/pages/") +
                         QString::fromStdString(id) + QStringLiteral(".html");
    WebBrowser1->showFile(m_services.folders.page(QStringLiteral("resources/pages/commands/wait.html")));
    if (!QFile::exists(page))
        getServerData(QString::fromStdString(articlePageUrl(m_services.serverBase.toStdString(), id)), page);
    WebBrowser1->showFile(page);
    QThread::msleep(kPageSettleMs);

    audioUrl = getServerData(QString::fromStdString(audioAddressUrl(m_services.serverBase.toStdString(), id)),
                             QStringLiteral("notsave"), MemorySink::kAddressMaxBytes)
                   .trimmed();
    const FieldList segments(audioUrl.toStdString(), '/', SplitMode::Strict);
    const bool web = audioUrl.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                     audioUrl.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    const std::string fileName = segments.count() > 0 ? segments.fields().back() : std::string();
    if (web && !AddressPolicy(m_services.serverBase.toStdString()).allows(audioUrl.toStdString())) {
        // An https server's audio must come over https too: nothing is fetched otherwise.
        audioUrl.clear();
        audioPath.clear();
        Label1->setText(QStringLiteral("服务器给出的音频地址不安全，已拒绝"));
        Label1->adjustSize();
        return;
    }
    if (!web || !isPlainFileName(fileName)) {
        // Nothing is fetched or written for an address that is not a plain web file.
        audioUrl.clear();
        audioPath.clear();
        Label1->setText(QStringLiteral("服务器给出的音频地址无效，无法下载"));
        Label1->adjustSize();
        return;
    }
    const QString name = QString::fromStdString(fileName);
    const QString earlier = m_services.folders.audioFromEarlierVersion(name);
    audioPath = QFileInfo(earlier).isFile() ? earlier : m_services.folders.audio(name);

    if (QFileInfo(audioPath).isFile()) {
        Label1->setText(QStringLiteral("音频已经准备好，请点击播放按钮"));
        setPlayState(psIdle, QStringLiteral("播放"));
        TrackBar1->setVisible(true);
        JvXPProgressBar1->setVisible(false);
    } else {
        setPlayState(psNeedDownload, QStringLiteral("开始下载"));
        Label1->setText(QStringLiteral("请点击下面的按钮下载音频"));
        TrackBar1->setVisible(false);
        JvXPProgressBar1->setVisible(true);
    }
    Label1->adjustSize();
    PlayButton->setEnabled(true);
}

// ---- Audio download ----

void TForm7::beginDownLoad() {
    downloadActive = true;
    Label1->setText(QStringLiteral("正在下载资源"));
    Label1->adjustSize();
    setPlayState(psDownloading, QStringLiteral("取消下载"));
    downloadTotal = 0;
    downloadReceived = 0;
    TreeView1->setEnabled(false);

    // The file grows beside its place and moves there only complete; what an interrupted
    // attempt left is continued where the server allows it.
    std::optional<ResumableDownload> file;
    try {
        file.emplace(audioPath.toStdString(), audioUrl.toStdString(),
                     (m_services.folders.cache + QStringLiteral("downloads")).toStdString());
        m_download = &*file;
        lastReceivedKB = 0;
        HTTP->get(audioUrl.toStdString(), *file, file->requestHeaders());
        m_download = nullptr;
        if (file->bytesOnDisk() == 0) {
            file->discard();
            throw Error("服务器返回的音频文件是空的，没有保存。请稍后重新下载");
        }
        file->finish();
    } catch (const HttpError& e) {
        m_download = nullptr;
        endDownload();
        if (e.cancelled())
            return; // the user asked for it; the button offers to go on
        if (e.kind() == HttpError::Kind::Status)
            file->discard(); // the server refused this request: the next try starts clean
        else if (file->totalLength() && file->bytesOnDisk() < *file->totalLength())
            throw Error(QStringLiteral("音频没有下载完整：服务器在传完之前断开了连接（收到 %1 字节，应为 %2 "
                                       "字节）。已收到的部分会在重新下载时接着用")
                            .arg(file->bytesOnDisk())
                            .arg(*file->totalLength())
                            .toStdString());
        throw;
    } catch (...) {
        m_download = nullptr;
        endDownload();
        throw;
    }
    endDownload();
    setPlayState(psIdle, QStringLiteral("播放"));
    TrackBar1->setVisible(true);
    JvXPProgressBar1->setVisible(false);
    Label1->setText(QStringLiteral("下载完成"));
    Label1->adjustSize();
}

void TForm7::endDownload() {
    downloadActive = false;
    Timer2->stop();
    if (playState == psDownloading)
        setPlayState(psNeedDownload, QStringLiteral("重新下载"));
    TreeView1->setEnabled(true);
}

void TForm7::stopDownLoad() {
    HTTP->disconnect();
    setPlayState(psNeedDownload, QStringLiteral("重新下载"));
    Timer2->stop();
    lastReceivedKB = 0;
}

void TForm7::HTTPWorkBegin(std::int64_t AWorkCountMax) {
    if (!downloadActive)
        return;
    // A resumed answer carries only the rest of the file.
    m_progressBase = m_download ? std::int64_t(m_download->bodyOffset()) : 0;
    downloadTotal = AWorkCountMax > 0 ? m_progressBase + AWorkCountMax : 0;
    m_progressUnit = downloadTotal > std::numeric_limits<int>::max() ? kBytesPerKB : 1;
    JvXPProgressBar1->setMaximum(int(downloadTotal / m_progressUnit));
    // Counts run over the whole file; the speed counts only what arrives now.
    lastReceivedKB = int(m_progressBase / kBytesPerKB);
    JvXPProgressBar1->setMinimum(0);
    JvXPProgressBar1->setValue(0);
}

void TForm7::HTTPWork(std::int64_t AWorkCount) {
    if (!downloadActive)
        return;
    // Starting a running timer would restart it, and blocks come far more often than ticks.
    if (!Timer2->isActive())
        Timer2->start();
    downloadReceived = m_progressBase + AWorkCount;
    JvXPProgressBar1->setValue(int(downloadReceived / m_progressUnit));
}

void TForm7::HTTPWorkEnd() {
    if (!downloadActive)
        return;
    Timer2->stop();
    JvXPProgressBar1->setValue(JvXPProgressBar1->maximum());
}

void TForm7::Timer2Timer() {
    const std::int64_t totalKB = downloadTotal / kBytesPerKB;
    const std::int64_t receivedKB = downloadReceived / kBytesPerKB;
    const std::int64_t speed = lastReceivedKB == 0 ? receivedKB : receivedKB - lastReceivedKB;
    lastReceivedKB = int(receivedKB);
    Label2->setText(QStringLiteral("下载速度: %1K/s").arg(speed));
    Label2->adjustSize();
    Label1->setText(QStringLiteral("%1K/%2K").arg(totalKB).arg(receivedKB));
    Label1->adjustSize();
}

} // namespace kb
