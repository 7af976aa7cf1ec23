#pragma once

#include "content/ProxyRoute.h"
#include "ui/AppFolders.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kb {

struct Catalogue;
class CatalogueLoader;
class CataloguePanel;
class MessagePresenter;
class NetworkWorker;
class TlsContext;

// Brings the catalogue into the panel: the loader fetches it in the background at start and
// says when the file is in the cache folder; this reads it on a thread of its own, shows it
// and keeps the file in the data folder, so a start without the server still shows the course.
class CatalogueController : public QObject {
    Q_OBJECT
public:
    CatalogueController(CataloguePanel& panel, QString serverBase, AppFolders folders,
                        std::shared_ptr<const TlsContext> tls, std::chrono::milliseconds retryBase,
                        std::chrono::milliseconds idleTimeout, MessagePresenter& boxes, ProxyChooser proxyFor,
                        QObject* parent = nullptr);
    ~CatalogueController() override;

    // Reads the kept catalogue, if there is one, and starts the background loader.
    void start();
    void stop();
    // Reads the catalogue file into the tree; when the file is not there, it is fetched first.
    void showCatalogue();
    QString catalogueFile() const;
    // The last catalogue read, in the data folder.
    QString keptCatalogueFile() const;

signals:
    // The tree holds the catalogue.
    void catalogueShown();
    // The catalogue announces a later version of the program.
    void newerVersionAnnounced(const QString& version);
    // The server could not be reached while the tree shows the kept catalogue.
    void offline();
    // The catalogue was longer than the tree takes; it shows its first shownNodes nodes.
    void catalogueCut(int shownNodes);

private:
    // Asks the reading thread for the fresh catalogue file (fresh) or the kept one.
    void requestRead(bool fresh);
    void readLoop(std::stop_token stop);
    // On the reading thread: the catalogue in file, or null when there is nothing to show.
    std::shared_ptr<Catalogue> read(bool fresh, std::stop_token stop) const;
    void show(std::shared_ptr<Catalogue> catalogue, bool fresh);
    void loaderFailed();

    CataloguePanel& m_panel;
    QString m_serverBase;
    AppFolders m_folders;
    std::shared_ptr<const TlsContext> m_tls;
    std::chrono::milliseconds m_retryBase;
    ProxyChooser m_proxyFor; // the catalogue loader's too
    MessagePresenter& m_boxes;
    NetworkWorker* m_worker = nullptr;
    std::unique_ptr<CatalogueLoader> m_loader;
    bool m_showingKept = false;
    bool m_loaderFailed = false;
    bool m_freshAsked = false;

    // What the reading thread is asked for; guarded by m_readMutex.
    std::mutex m_readMutex;
    std::condition_variable_any m_readWake;
    bool m_freshWanted = false;
    bool m_keptWanted = false;
    bool m_readingKept = false;
    std::stop_source m_reading; // the running read's
    std::jthread m_reader;      // last: it uses everything above
};

} // namespace kb
