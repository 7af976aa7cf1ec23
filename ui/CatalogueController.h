#pragma once

#include "content/ProxyRoute.h"
#include "ui/AppFolders.h"
#include "ui/FeedStore.h"

#include <QHash>
#include <QTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>

namespace kb {

struct Catalogue;
class CatalogueLoader;
enum class CatalogueCopy;
class CataloguePanel;
class CourseSources;
struct CourseSource;
class MessagePresenter;
class NetworkWorker;
class TlsContext;

// Brings the catalogue into the panel: the loader reads the kept one and fetches the fresh one
// in the background, and hands each over read; this shows them and says what they announce.
// The course folders' catalogues are read on a thread of their own, and the podcast feeds
// fetched on the worker (their last copy kept for a start without the network, and fetched
// again every so often); all are shown beside the server's, each as its own branch.
class CatalogueController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes kFeedRefresh{30};

    CatalogueController(CataloguePanel& panel, CourseSources& sources, FeedStore& feeds, QString serverBase,
                        AppFolders folders, std::shared_ptr<const TlsContext> tls,
                        std::chrono::milliseconds retryBase, std::chrono::milliseconds idleTimeout,
                        MessagePresenter& boxes, ProxyChooser proxyFor, QObject* parent = nullptr);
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
    // A course folder's or a feed's catalogue (at address) could not be read; the text says why.
    void sourceFailed(const QString& address, const QString& text);

private:
    void show(const std::shared_ptr<const Catalogue>& catalogue, CatalogueCopy copy);
    // Reads the sources' catalogues that are not read yet, and forgets those of sources gone.
    void readSources();
    void readFolder(const CourseSource& source);
    // The kept copy first when there is one, then the feed from its address.
    void readFeed(const CourseSource& source, bool keptFirst);
    void useFeed(const QString& key, std::shared_ptr<const FeedStore::Reading> reading);
    QString keptFeedFile(const QString& key) const;
    // Shows the server's catalogue and the folders' together.
    void showAll();
    void showTree(const std::shared_ptr<const Catalogue>& catalogue);
    // An attempt of the loader failed; the next comes after retryIn.
    void loaderFailed(std::exception_ptr failure, std::chrono::milliseconds retryIn);

    CataloguePanel& m_panel;
    CourseSources& m_sources;
    FeedStore& m_feeds;
    // The server's catalogue shown last, and each source's (by key; null while being read or
    // when it could not be read).
    std::shared_ptr<const Catalogue> m_serverCatalogue;
    QHash<QString, std::shared_ptr<const Catalogue>> m_sourceCatalogues;
    QTimer* m_feedRefresh = nullptr;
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
