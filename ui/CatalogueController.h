#pragma once

#include "ui/AppFolders.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace kb {

class CatalogueLoader;
class CataloguePanel;
class MessagePresenter;
class NetworkWorker;
class TlsContext;

// Brings the catalogue into the panel: the loader fetches it in the background at start and
// says when the file is in the cache folder; this reads it into the tree and removes it. The
// last catalogue read is kept in the data folder, so a start without the server still shows
// the course.
class CatalogueController : public QObject {
    Q_OBJECT
public:
    CatalogueController(CataloguePanel& panel, QString serverBase, AppFolders folders,
                        std::shared_ptr<const TlsContext> tls, std::chrono::milliseconds retryBase,
                        std::chrono::milliseconds idleTimeout, MessagePresenter& boxes,
                        QObject* parent = nullptr);
    ~CatalogueController() override;

    // Shows the kept catalogue at once, if there is one, and starts the background loader.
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

private:
    void readCatalogueFile();
    void loaderFailed();

    CataloguePanel& m_panel;
    QString m_serverBase;
    AppFolders m_folders;
    std::shared_ptr<const TlsContext> m_tls;
    std::chrono::milliseconds m_retryBase;
    MessagePresenter& m_boxes;
    NetworkWorker* m_worker = nullptr;
    std::unique_ptr<CatalogueLoader> m_loader;
    bool m_showingKept = false;
};

} // namespace kb
