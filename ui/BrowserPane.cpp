#include "ui/BrowserPane.h"

#include "ui/Services.h"

#include <chrono>
#include <functional>
#include <optional>

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace kb {

namespace {

const QString kProgramMessagePrefix = QStringLiteral("kestrin-box:");

// A learner clicks a link once; a page that fires links faster than that is not a learner.
constexpr std::chrono::milliseconds kMinTimeBetweenBrowserOpens{1000};

class LocalPage : public QWebEnginePage {
public:
    LocalPage(QWebEngineProfile* profile, Launcher& launcher, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_launcher(launcher) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // The pane shows the local file the program gave it and nothing else: a page that
        // sends itself elsewhere on the disk (a refresh, a redirect, a frame) goes nowhere; a
        // jump within the page is fine. A web address leaves for the desktop browser, and only
        // when the learner clicked a link; anything else stays in the pane and goes nowhere.
        if (url.isLocalFile()) {
            if (isMainFrame && url.toLocalFile() == programUrl.toLocalFile())
                return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
            return false;
        }
        if (url.scheme() == u"about" || url.scheme() == u"data")
            return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
        const bool web = url.scheme() == u"http" || url.scheme() == u"https";
        if (web && type == NavigationTypeLinkClicked && isMainFrame) {
            const auto now = std::chrono::steady_clock::now();
            if (!m_lastOpen || now - *m_lastOpen >= kMinTimeBetweenBrowserOpens) {
                m_lastOpen = now;
                m_launcher.openUrl(url);
            }
        }
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                  const QString&) override {
        // Pages run no scripts of their own, so only the program's script speaks here.
        if (level == InfoMessageLevel && message.startsWith(kProgramMessagePrefix) && onProgramMessage)
            onProgramMessage(message.mid(kProgramMessagePrefix.size()));
    }

    QWebEnginePage* createWindow(WebWindowType) override {
        // target="_blank" links: let the navigation land here, where the link rule above sends
        // web addresses to the desktop browser.
        return this;
    }

public:
    std::function<void(const QString&)> onProgramMessage;
    // The local file the program loads; the only one the pane may show.
    QUrl programUrl;

private:
    Launcher& m_launcher;
    std::optional<std::chrono::steady_clock::time_point> m_lastOpen;
};

// One profile for both panes, kept in memory only: nothing of a run is written to disk.
QWebEngineProfile* sharedProfile() {
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(); // off the record: no storage name
        QWebEngineSettings* s = p->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        // Pages come from the server: they are shown, never run. The program's own scripts
        // run in their own world, which this does not switch off.
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        return p;
    }();
    return profile;
}

} // namespace

BrowserPane::BrowserPane(Launcher& launcher, QWidget* parent)
    : QWebEngineView(parent) {
    auto* page = new LocalPage(sharedProfile(), launcher, this);
    page->onProgramMessage = [this](const QString& text) { emit programMessage(text); };
    setPage(page);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void BrowserPane::showFile(const QString& path) {
    m_file = path;
    const QUrl url = QUrl::fromLocalFile(path);
    static_cast<LocalPage*>(page())->programUrl = url;
    load(url);
}

void BrowserPane::addProgramScript(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(false);
    page()->scripts().insert(script);
}

void BrowserPane::runProgramScript(const QString& source, const std::function<void(const QVariant&)>& done) {
    if (done)
        page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, done);
    else
        page()->runJavaScript(source, QWebEngineScript::ApplicationWorld);
}

void BrowserPane::showHtml(const QString& html) {
    m_file.clear();
    static_cast<LocalPage*>(page())->programUrl.clear();
    setHtml(html, QUrl(QStringLiteral("about:blank")));
}

} // namespace kb
