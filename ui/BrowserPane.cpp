#include "ui/BrowserPane.h"

#include "ui/Services.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace kb {

namespace {

class LocalPage : public QWebEnginePage {
public:
    LocalPage(QWebEngineProfile* profile, Launcher& launcher, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_launcher(launcher) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const bool web = url.scheme() == u"http" || url.scheme() == u"https";
        if (web && type == NavigationTypeLinkClicked) {
            m_launcher.openUrl(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    QWebEnginePage* createWindow(WebWindowType) override {
        // target="_blank" links: let the navigation land here, where the link rule above sends
        // web addresses to the desktop browser.
        return this;
    }

private:
    Launcher& m_launcher;
};

// One profile for both panes, kept in memory only: nothing of a run is written to disk.
QWebEngineProfile* sharedProfile() {
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(); // off the record: no storage name
        QWebEngineSettings* s = p->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        return p;
    }();
    return profile;
}

} // namespace

BrowserPane::BrowserPane(Launcher& launcher, QWidget* parent)
    : QWebEngineView(parent) {
    setPage(new LocalPage(sharedProfile(), launcher, this));
    setContextMenuPolicy(Qt::NoContextMenu);
}

void BrowserPane::showFile(const QString& path) {
    m_file = path;
    load(QUrl::fromLocalFile(path));
}

} // namespace kb
