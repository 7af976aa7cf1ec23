#pragma once

#include "common/PlayState.h"
#include "content/MemorySink.h"
#include "ui/FormServices.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace kb {

class ABRepeat;
class BrowserPane;
class HttpClient;
class ResumableDownload;
class ClickableImage;
class JvTrackBar;
class JvTracker;
class MediaDevice;
class PracticeMenu;
class TAboutForm;
class TlsContext;
class CatalogueLoader;
class PageRefresher;
class TVolume;

// The main window: the catalogue on the right, the article page and the practice
// controls on the left.
class TForm7 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 794;
    static constexpr int kClientHeight = 558;
    // The volume slider's range after start-up; its ends themselves never reach the device.
    static constexpr int kVolumeSliderMax = 250;

    explicit TForm7(FormServices services, QWidget* parent = nullptr);
    ~TForm7() override;

    // Components, under their designer names (also their object names).
    QFrame* Panel1 = nullptr;
    QLabel* Image3 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QLabel* Image2 = nullptr;
    BrowserPane* WebBrowser2 = nullptr;
    ClickableImage* Image1 = nullptr;
    QFrame* Panel2 = nullptr;
    BrowserPane* WebBrowser1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    JvTrackBar* TrackBar1 = nullptr;
    QProgressBar* JvXPProgressBar1 = nullptr;
    QPushButton* PlayButton = nullptr;
    QPushButton* StopButton = nullptr;
    QPushButton* AButton = nullptr;
    QPushButton* BButton = nullptr;
    QPushButton* ClearABButton = nullptr;
    ClickableImage* Image4 = nullptr;
    JvTracker* JvTracker1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QAction* menuExit = nullptr;
    QAction* onlineHelp = nullptr;
    QAction* menuAbout = nullptr;
    PracticeMenu* practiceMenu = nullptr;
    std::unique_ptr<MediaDevice> MediaPlayer1;
    // The window's HTTP clients and their TLS layer: HTTP for the audio download, which may
    // take as long as it needs, and one for pages, lists and addresses, which must be answered
    // within a minute. Requests run on the UI thread; while one waits, the client keeps
    // dispatching the window's events (clicks, ticks, progress).
    std::unique_ptr<HttpClient> HTTP;
    std::unique_ptr<HttpClient> m_fetchClient;
    std::shared_ptr<const TlsContext> IdSSLIOHandlerSocketOpenSSL1;
    // Keeps the A-B stretch tight while it repeats; Timer1 only drives the display.
    ABRepeat* abRepeat = nullptr;

    // Run-time state.
    QString appVersion;
    QString appPath;
    PlayState playState = psIdle;
    bool abLooping = false;
    bool aMarked = false;
    bool downloadActive = false;
    int lastReceivedKB = 0;
    std::unique_ptr<TVolume> theVolume;
    int volumeLevel = 0;
    QString audioUrl;
    QString audioPath;
    std::int64_t downloadTotal = 0;
    std::int64_t downloadReceived = 0;

    void setFormLoaction();
    // GETs url; unless savepath is "notsave" stores the body there; returns the body as text.
    QString getServerData(const QString& url, const QString& savepath,
                          std::size_t maxBytes = MemorySink::kPageMaxBytes);
    // The catalogue file is on disk: build the tree from it.
    void WMUpdateData();
    void loadResTree();
    void startPlayer();
    void stopPlayer();
    // Moves the playing position by deltaMs as a release on the timeline would; only while
    // the timeline is in use.
    void seekBy(int deltaMs);
    MessagePresenter& boxes() const { return *m_services.boxes; }
    void beginDownLoad();
    void stopDownLoad();

public slots:
    void menuExitClick();
    void onlineHelpClick();
    void menuAboutClick();
    void Image1Click();
    void PlayButtonClick();
    void StopButtonClick();
    void Timer1Timer();
    void TrackBar2Change();
    void AButtonClick();
    void BButtonClick();
    void ClearABButtonClick();
    void JvTracker1ChangedValue(int NewValue);
    void Image4Click();
    void TreeView1DblClick();
    void Timer2Timer();
    void HTTPWorkBegin(std::int64_t AWorkCountMax);
    void HTTPWork(std::int64_t AWorkCount);
    void HTTPWorkEnd();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();
    void createMenu();
    void FormCreate();
    void drawLogo();
    void startBackgroundThreads();
    void setPlayState(PlayState state, const QString& buttonText);
    void clearSelection();
    void endRepeat();
    // Connects a signal to a handler that runs through the window's error guard.
    template <typename Sender, typename Signal, typename Handler>
    void connectGuarded(Sender* sender, Signal signal, Handler handler);

    void startUpdater();
    void openArticle(const QString& dataText);
    // The download is over (stored, failed or cancelled): the tree is usable again.
    void endDownload();

    FormServices m_services;
    std::unique_ptr<CatalogueLoader> m_loadListThread;
    std::unique_ptr<PageRefresher> m_updateHtmlThread;
    // The progress bar counts in these many bytes, so files past 2 GiB still fit its range.
    std::int64_t m_progressUnit = 1;
    // The running download's file, while its request runs; its earlier part counts too.
    ResumableDownload* m_download = nullptr;
    std::int64_t m_progressBase = 0;
};

} // namespace kb
