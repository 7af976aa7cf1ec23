// The floor of the start-up benchmark: the least a window of the program's kind costs, a main
// window with one web view showing one local page. Once a frame of the loaded page has reached
// the window it writes "page shown <ms since process start>" to standard error, and then runs
// until it is ended. Linked with Qt's web widgets only, so that it loads no more than such a
// window needs.
#include "bench/PageShownWatch.h"
#include "common/ProcessClock.h"

#include <cstdio>

#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QUrl>
#include <QWebEngineView>

namespace {
// The program's window at its first start.
constexpr int kWindowWidth = 794;
constexpr int kWindowHeight = 558;
constexpr int kUsageError = 2;
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kb_bench_startup_floor PAGE.html\n", stderr);
        return kUsageError;
    }
    // Set up as the program sets itself up.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QMainWindow window;
    auto* view = new QWebEngineView;
    window.setCentralWidget(view);
    window.resize(kWindowWidth, kWindowHeight);
    kb::bench::PageShownWatch watch(*view, [] {
        std::fprintf(stderr, "page shown %lld\n", static_cast<long long>(kb::msSinceProcessStart()));
        std::fflush(stderr);
    });
    window.show();
    view->load(QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()));
    return app.exec();
}
