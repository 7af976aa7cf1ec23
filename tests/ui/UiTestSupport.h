#pragma once

#include "WavFixture.h"
#include "audio/MediaDevice.h"
#include "ui/FormServices.h"
#include "ui/Services.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace kb::test {

class RecordingLauncher : public Launcher {
public:
    void openUrl(const QUrl& url) override { openedUrls.push_back(url); }
    bool startProgram(const QString& programPath) override {
        startedPrograms << programPath;
        return startSucceeds;
    }
    std::vector<QUrl> openedUrls;
    QStringList startedPrograms;
    bool startSucceeds = true;
};

class RecordingBoxes : public MessagePresenter {
public:
    void error(const QString& text) override { errors << text; }
    void information(const QString& text) override { infos << text; }
    QStringList errors;
    QStringList infos;
};

// A device double for the play-button logic: it keeps a position and a mode, and counts calls.
class FakeMediaDevice : public MediaDevice {
public:
    void open(const std::string& path) override;
    void close() override { openPath.clear(); }
    bool isOpen() const override { return !openPath.empty(); }
    std::int64_t lengthMs() override;
    std::int64_t positionMs() override { return position; }
    void setPositionMs(std::int64_t positionMs) override;
    void play() override;
    void pause() override;
    void resume() override;
    void stop() override;
    bool isPlaying() override { return playing; }
    bool atEnd() override { return isOpen() && position >= length; }

    std::string openPath;
    std::string failOpenWith; // non-empty: open throws this text
    std::int64_t length = 60'000;
    std::int64_t position = 0;
    bool playing = false;
    bool paused = false;
    int plays = 0;

private:
    void requireOpen() const;
};

// A program folder of its own for one test: the shipped pages and pictures, nothing else.
class ProgramFolder {
public:
    ProgramFolder();
    QString path() const { return m_dir.path() + u'/'; }
    QString file(const QString& relative) const { return path() + relative; }

private:
    QTemporaryDir m_dir;
};

// Services for a window under test: recorders for launcher and boxes, the fake device
// (reachable through `device` once the window has made it), and data, cache and config
// folders of the test's own.
struct TestServices {
    ProgramFolder folder;
    QTemporaryDir userFolder;
    RecordingLauncher launcher;
    RecordingBoxes boxes;
    FakeMediaDevice* device = nullptr;
    QString serverBase = QStringLiteral("http://127.0.0.1:9");
    std::shared_ptr<const TlsContext> tls; // empty: the system's CAs only
    std::chrono::milliseconds retryBase{50};

    FormServices services();
    AppFolders folders() const { return AppFolders::under(folder.path(), userFolder.path()); }
    QString dataFile(const QString& relative) const { return folders().data + relative; }
    QString cacheFile(const QString& relative) const { return folders().cache + relative; }
};

} // namespace kb::test
