#pragma once

#include <stdexcept>
#include <string>

#include "WavFixture.h"

#include "audio/SpeechModel.h"
#include "ui/PlayState.h"
#include "ui/AppServices.h"
#include "ui/ProxyChoice.h"
#include "ui/Services.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QToolButton;
class QModelIndex;
class QTreeView;

namespace kb {
class ArticleController;
class BrowserPane;
class DownloadController;
class MainWindow;
class PlaybackController;
class TimelineSlider;
class VolumeSlider;
} // namespace kb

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
    bool confirm(const QString& text) override {
        questions << text;
        return confirmAnswer;
    }
    QStringList errors;
    QStringList infos;
    QStringList questions;
    bool confirmAnswer = true;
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

// Services for a window under test: recorders for launcher and boxes, a real player that
// plays in silence at its own pace, and data, cache and config folders of the test's own.
struct TestServices {
    ProgramFolder folder;
    QTemporaryDir userFolder;
    RecordingLauncher launcher;
    RecordingBoxes boxes;
    QString serverBase = QStringLiteral("http://127.0.0.1:9");
    // The sample course to fall back on; none unless a test is about it.
    QString sampleCourse;
    std::shared_ptr<const TlsContext> tls; // empty: the system's CAs only
    std::chrono::milliseconds retryBase{50};
    // Whether texts are aligned and drafts made, as they are for a learner. Off unless a test
    // is about them: tone fixtures are no speech, and every test would pay for the recogniser.
    bool speechJobs = false;
    // How the window reaches the network: straight to the test's servers unless a test says
    // otherwise, whatever proxy variables the machine has.
    ProxyChoice proxy{ProxyChoice::Mode::Direct, {}, {}, {}};
    SpeechModel speechModel;

    AppServices services();
    AppFolders folders() const { return AppFolders::under(folder.path(), userFolder.path()); }
    QString dataFile(const QString& relative) const { return folders().data + relative; }
    QString cacheFile(const QString& relative) const { return folders().cache + relative; }
};

// The main window as a learner sees it: its parts found by their object names.
class WindowDriver {
public:
    explicit WindowDriver(MainWindow& window);

    MainWindow& window;
    QTreeView& tree;
    BrowserPane& articleView;
    BrowserPane& newsView;
    // The program's own status texts, and the sentences' notes beside them.
    QLabel& status;
    QLabel& note;
    QLabel& clock;
    TimelineSlider& timeline;
    QProgressBar& progress;
    QToolButton& playButton;
    QToolButton& stopButton;
    QToolButton& markAButton;
    QToolButton& markBButton;
    QToolButton& clearABButton;
    QToolButton& muteButton;
    VolumeSlider& volume;
    PlaybackController& playback;
    ArticleController& articles;
    DownloadController& downloads;

    // Waits for the catalogue to come in and opens all its branches; false when it does not.
    bool waitForCatalogue();
    void click(QToolButton& button);
    // The article with this caption, chosen with a double-click as the mouse makes it.
    void doubleClickArticle(const QString& caption);
    void doubleClick(const QModelIndex& index);
    // The first node with this caption, or no index.
    QModelIndex findItem(const QString& caption) const;
    // The tree as text: one line per node, two blanks per level, "caption [data]" where data
    // is an article's data text and a branch's record kind.
    QString treeText() const;
    // The user drags the timeline to `ms` and lets go.
    void seekByMouse(int ms);
};

// A file's bytes, or none when it cannot be read.
QByteArray fileBytes(const QString& path);

// Sets proxy variables for one test and puts back what was there.
class ScopedVariables {
public:
    explicit ScopedVariables(std::map<QByteArray, QByteArray> values) {
        for (const auto& [name, value] : values) {
            m_saved.emplace(name, qEnvironmentVariableIsSet(name.constData())
                                      ? std::optional(qgetenv(name.constData()))
                                      : std::nullopt);
            qputenv(name.constData(), value);
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : m_saved)
            value ? qputenv(name.constData(), *value) : qunsetenv(name.constData());
    }

private:
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// The child of parent with this object name; a missing one ends the test with its name.
template <typename T> T& part(QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no part ") + name);
    return *found;
}

} // namespace kb::test
