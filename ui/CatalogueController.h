#pragma once

#include "content/ProxyRoute.h"
#include "ui/AppFolders.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace kb {

struct Catalogue;
class CatalogueLoader;
enum class CatalogueCopy;
class CataloguePanel;
class CourseSources;
class MessagePresenter;
class NetworkWorker;
class TlsContext;

// Brings the catalogue into the panel: the loader reads the kept one and fetches the fresh one
// in the background, and hands each over read; this shows them and says what they announce.
// The course folders' catalogues are read on a thread of their own and shown beside the
// server's, each as its own branch.
class CatalogueController : public QObject {
    Q_OBJECT
public:
    CatalogueController(CataloguePanel& panel, CourseSources& sources, QString serverBase, AppFolders folders,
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
    // A course folder's catalogue could not be read; the text says why.
    void sourceFailed(const QString& text);

private:
    void show(const std::shared_ptr<const Catalogue>& catalogue, CatalogueCopy copy);
    // Reads the folders' catalogues that are not read yet, and forgets those of folders gone.
    void readFolders();
    // Shows the server's catalogue and the folders' together.
    void showAll();
    void showTree(const std::shared_ptr<const Catalogue>& catalogue);
    void loaderFailed();

    CataloguePanel& m_panel;
    CourseSources& m_sources;
    // The server's catalogue shown last, and each folder's (by key; null while being read or
    // when it could not be read).
    std::shared_ptr<const Catalogue> m_serverCatalogue;
    QHash<QString, std::shared_ptr<const Catalogue>> m_folderCatalogues;
    quint64 m_joins = 0;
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
