#pragma once

#include "content/ProxyRoute.h"
#include "ui/AppFolders.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace kb {

struct Catalogue;
class CatalogueLoader;
enum class CatalogueCopy;
class CataloguePanel;
class MessagePresenter;
class NetworkWorker;
class TlsContext;

// Brings the catalogue into the panel: the loader reads the kept one and fetches the fresh one
// in the background, and hands each over read; this shows them and says what they announce.
class CatalogueController : public QObject {
    Q_OBJECT
public:
    CatalogueController(CataloguePanel& panel, QString serverBase, AppFolders folders,
                        std::shared_ptr<const TlsContext> tls, std::chrono::milliseconds retryBase,
                        std::chrono::milliseconds idleTimeout, MessagePresenter& boxes, ProxyChooser proxyFor,
                        QObject* parent = nullptr);
    ~CatalogueController() override;

    // Starts the background loader, which shows the kept catalogue first when there is one.
    void start();
    void stop();
    // Shows the fetched catalogue file; when the file is not there, it is fetched first.
    // After start().
    void showCatalogue();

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
    void show(const std::shared_ptr<const Catalogue>& catalogue, CatalogueCopy copy);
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
};

} // namespace kb
