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
// says when the file is in the cache folder; this reads it into the tree and removes it.
class CatalogueController : public QObject {
    Q_OBJECT
public:
    CatalogueController(CataloguePanel& panel, QString serverBase, AppFolders folders,
                        std::shared_ptr<const TlsContext> tls, std::chrono::milliseconds retryBase,
                        std::chrono::milliseconds idleTimeout, MessagePresenter& boxes,
                        QObject* parent = nullptr);
    ~CatalogueController() override;

    // Starts the background loader.
    void start();
    void stop();
    // Reads the catalogue file into the tree; when the file is not there, it is fetched first.
    void showCatalogue();
    QString catalogueFile() const;

signals:
    // The tree holds the catalogue.
    void catalogueShown();
    // The catalogue announces a later version of the program.
    void newerVersionAnnounced(const QString& version);

private:
    void readCatalogueFile();

    CataloguePanel& m_panel;
    QString m_serverBase;
    AppFolders m_folders;
    std::shared_ptr<const TlsContext> m_tls;
    std::chrono::milliseconds m_retryBase;
    MessagePresenter& m_boxes;
    NetworkWorker* m_worker = nullptr;
    std::unique_ptr<CatalogueLoader> m_loader;
};

} // namespace kb
