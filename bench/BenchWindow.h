#pragma once

#include "ui/AppServices.h"
#include "ui/Services.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kb {
class MainWindow;
}

namespace kb::bench {

// Launcher and message boxes that only record, so nothing leaves the process or blocks.
class QuietLauncher : public Launcher {
public:
    void openUrl(const QUrl&) override {}
    bool startProgram(const QString& programPath) override {
        started << programPath;
        return false;
    }
    QStringList started;
};

class QuietBoxes : public MessagePresenter {
public:
    void error(const QString& text) override { errors << text; }
    void information(const QString& text) override { infos << text; }
    bool confirm(const QString&) override { return false; }
    QStringList errors;
    QStringList infos;
};

// A program folder with the shipped pages and pictures, folders for what the program keeps,
// and the services of a window that talks to serverBase (the background threads' requests go
// there too).
class BenchWindowEnv {
public:
    explicit BenchWindowEnv(const QString& serverBase);
    // A file in the program folder.
    QString file(const QString& relative) const { return folders().program + relative; }
    AppFolders folders() const;
    std::unique_ptr<MainWindow> makeWindow();

    QuietLauncher launcher;
    QuietBoxes boxes;

private:
    QTemporaryDir m_dir;
    QString m_serverBase;
};

// Runs the event loop for a while (lets the window's start-up pages load before measuring).
void spinEvents(int durationMs);

// The environment window programs need offscreen and as root; call before QApplication.
void prepareGuiEnvironment();

} // namespace kb::bench
