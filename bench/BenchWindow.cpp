/*
 * Sets up a scratch program and user folder holding the shipped data files. It builds a MainWindow
 * whose services use those folders, the given server, a silent audio sink and the recording
 * launcher and message boxes. spinEvents and prepareGuiEnvironment are free helpers used around
 * it; the latter must run before the application object exists.
 */
#include "bench/BenchWindow.h"

#include "audio/AudioPlayer.h"
#include "content/TlsContext.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <unistd.h>

namespace kb::bench {

namespace {
// The background threads have nothing to fetch here; their retries stay out of the way.
constexpr std::chrono::milliseconds kQuietRetry{60000};
} // namespace

BenchWindowEnv::BenchWindowEnv(const QString& serverBase)
    : m_serverBase(serverBase) {
    const QDir source(QStringLiteral(KB_DATA_DIR));
    // The file list is one colon-separated string; each entry is a path relative to the data
    // folder.
    for (const QString& relative : QStringLiteral(KB_SHIPPED_FILES).split(u':')) {
        const QString target = file(relative);
        // The parent folders are made first because QFile::copy does not create them.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(source.filePath(relative), target);
    }
    folders().makeWritableFolders();
}

AppFolders BenchWindowEnv::folders() const {
    return AppFolders::under(m_dir.path() + QStringLiteral("/program"),
                             m_dir.path() + QStringLiteral("/user"));
}

std::unique_ptr<MainWindow> BenchWindowEnv::makeWindow() {
    AppServices s;
    s.folders = folders();
    s.serverBase = m_serverBase;
    s.tls = TlsContext::create(std::nullopt);
    s.playerFactory = [] { return std::make_unique<AudioPlayer>(AudioPlayer::silentSink); };
    s.retryBase = kQuietRetry;
    s.launcher = &launcher;
    s.boxes = &boxes;
    return std::make_unique<MainWindow>(std::move(s));
}

void spinEvents(int durationMs) {
    QEventLoop loop;
    // Parenting the timer to the loop ends exec() after durationMs, while events keep being
    // processed in between.
    QTimer::singleShot(durationMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void prepareGuiEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium, which QtWebEngine uses, refuses to run sandboxed as root, so the sandbox is
    // switched off unless the caller already chose.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt requires this attribute before the QApplication is built, and QtWebEngine depends on it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace kb::bench
