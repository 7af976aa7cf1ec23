// The floor of the start-up benchmark: the least a window of the program's kind costs, a main
// window with a tree of a few rows beside one web view showing one local page. Once both have
// reached the window (told by the program's own FirstShownReport) it writes
// "shown <ms since process start>" to standard error, and then runs until it is ended. Linked
// with Qt's web widgets only, so that it loads no more than such a window needs.
#include "common/ProcessClock.h"
#include "ui/FirstShownReport.h"

#include <cstdio>

#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>
#include <QWebEngineView>

namespace {
// The program's window at its first start.
constexpr int kWindowWidth = 794;
constexpr int kWindowHeight = 558;
constexpr int kUsageError = 2;
// The program's catalogue tree beside its page, with as many top rows as the demo course.
constexpr int kTreeWidth = 226;
constexpr int kTreeRows = 6;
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
    auto* central = new QWidget;
    auto* view = new QWebEngineView;
    auto* tree = new QTreeView;
    QStandardItemModel rows;
    for (int i = 0; i < kTreeRows; ++i)
        rows.appendRow(new QStandardItem(QStringLiteral("Unit %1").arg(i + 1)));
    tree->setHeaderHidden(true);
    tree->setFixedWidth(kTreeWidth);
    tree->setModel(&rows);
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(view, 1);
    layout->addWidget(tree);
    window.setCentralWidget(central);
    window.resize(kWindowWidth, kWindowHeight);
    kb::FirstShownReport report(*tree, *view, [] {
        std::fprintf(stderr, "shown %lld\n", static_cast<long long>(kb::msSinceProcessStart()));
        std::fflush(stderr);
    });
    window.show();
    view->load(QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()));
    return app.exec();
}
