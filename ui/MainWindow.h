#pragma once

#include "ui/AppServices.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

namespace kb {

class AboutDialog;
class ArticleController;
class ArticleView;
class CatalogueController;
class CataloguePanel;
class ClickableImage;
class DownloadController;
class PageRefresher;
class PlaybackController;
class PlayerPanel;
class PracticeMenu;

// The main window: the article page with the player controls below it on the left, the
// catalogue and the news on the right, and the menus. It puts the parts together and ends
// them when it closes; the parts and their controllers do the work.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultClientWidth = 794;
    static constexpr int kDefaultClientHeight = 558;

    explicit MainWindow(AppServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildRightColumn();
    void createMenus();
    void connectParts();
    void startBackgroundWork();
    void openWebSite();
    void showAbout();
    void startUpdater();

    AppServices m_services;
    CataloguePanel* m_cataloguePanel = nullptr;
    ArticleView* m_articleViewer = nullptr;
    PlayerPanel* m_playerPanel = nullptr;
    ClickableImage* m_logoLink = nullptr;
    DownloadController* m_downloads = nullptr;
    PlaybackController* m_playback = nullptr;
    ArticleController* m_articles = nullptr;
    CatalogueController* m_catalogue = nullptr;
    PracticeMenu* m_practiceMenu = nullptr;
    std::unique_ptr<PageRefresher> m_pageRefresher;
    QPointer<AboutDialog> m_about;
};

} // namespace kb
