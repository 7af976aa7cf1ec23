// screenshot-tour SERVER_URL PROGRAM_FOLDER OUTPUT_FOLDER
// Opens the main window against a content server, waits for the catalogue, opens the first
// article, starts its download and saves a screenshot at each step.
#include "audio/GstMediaDevice.h"
#include "content/TlsContext.h"
#include "ui/DesktopServices.h"
#include "ui/Unit7.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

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

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: screenshot-tour SERVER_URL DATA_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(out);

    kb::DesktopLauncher launcher;
    PrintingBoxes boxes;
    kb::FormServices services;
    services.folders =
        kb::AppFolders::under(QCoreApplication::applicationDirPath(), QString::fromLocal8Bit(argv[2]));
    services.folders.makeWritableFolders();
    services.serverBase = QString::fromLocal8Bit(argv[1]);
    services.tls = kb::TlsContext::create(std::nullopt);
    services.mediaDeviceFactory = [] { return std::make_unique<kb::GstMediaDevice>(); };
    services.launcher = &launcher;
    services.boxes = &boxes;
    kb::TForm7 form(services);
    form.show();

    if (!waitFor([&] { return form.TreeView1->isEnabled(); }, 20000)) {
        std::fprintf(stderr, "the catalogue did not load\n");
        return 1;
    }
    form.TreeView1->expandAll();
    QTreeWidgetItem* article = nullptr;
    for (QTreeWidgetItemIterator it(form.TreeView1); *it && !article; ++it)
        if ((*it)->childCount() == 0 && (*it)->parent() && (*it)->parent()->parent())
            article = *it;
    if (!article)
        return 1;
    form.TreeView1->setCurrentItem(article);
    shoot(form, out + QStringLiteral("/catalogue.png"));

    const QPoint at = form.TreeView1->visualItemRect(article).center();
    QTest::mouseClick(form.TreeView1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form.TreeView1->viewport(), Qt::LeftButton, {}, at);
    shoot(form, out + QStringLiteral("/article.png"));

    // The download runs inside the click; the shot is taken from the timer while it does.
    QTimer::singleShot(2500, [&] { shoot(form, out + QStringLiteral("/download.png")); });
    QTest::mouseClick(form.PlayButton, Qt::LeftButton);
    return 0;
}
