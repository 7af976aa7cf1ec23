#pragma once

#include "ui/ProxyChoice.h"

#include <functional>

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kb {

class AppSettings;
class CardController;
class CardSettingsPage;
class CourseSources;
class NetworkProxy;
class SecretStore;

// The program's settings, a page per area. The course sources page chooses the content server
// (taken at the next start: everything the window has open came from the one it has) and the
// course folders (shown at once). The network page chooses the proxy: the mode and address
// become preferences, the password goes to the desktop's secret store, and the shared proxy
// holder takes the choice at once.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The key of the proxy password in the secret store.
    static const QString kProxyPasswordKey;

    // cards reads the decks and note types of the running Anki; without it the page cannot.
    SettingsDialog(AppSettings& settings, CourseSources& sources, NetworkProxy& proxy, SecretStore& secrets,
                   CardController* cards = nullptr, QWidget* parent = nullptr);

    // Shows what is in effect now, dropping whatever was typed and not kept.
    void load();
    // Keeps the choice, or says what is wrong and stays open.
    void accept() override;

    // What a feed is called, for a subscription list written out; "" when not known.
    void setFeedTitles(std::function<QString(const QString& address)> titleOf) {
        m_feedTitle = std::move(titleOf);
    }
    // The feeds of an OPML list join the list of feeds (kept with the rest on OK); the page
    // says how many, or what is wrong with the file.
    void importOpml(const QString& path);
    // The list of feeds as it stands on the page, written as an OPML list at path.
    void exportOpml(const QString& path);

private:
    QWidget* buildSourcesPage();
    // A list with "添加…" (which asks choose for an entry; "" for none) and "移除".
    // extraButtons go below them.
    QGroupBox* listGroup(const QString& title, const QString& name, QListWidget*& list,
                         const std::function<QString()>& choose,
                         const QList<QPushButton*>& extraButtons = {});
    // Says how an import or export went, below the lists.
    void showSourcesMessage(const QString& text);
    QWidget* buildNetworkPage();
    // Says what is wrong on the page and stays open.
    void refuse(QLabel* message, QWidget* field, const QString& text);
    ProxyChoice::Mode chosenMode() const;
    void showManualFields();

    AppSettings& m_settings;
    CourseSources& m_sources;
    NetworkProxy& m_proxy;
    SecretStore& m_secrets;
    QTabWidget* m_pages = nullptr;
    QRadioButton* m_system = nullptr;
    QRadioButton* m_direct = nullptr;
    QRadioButton* m_manual = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_storeNote = nullptr;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_caFile = nullptr;
    QListWidget* m_folders = nullptr;
    QListWidget* m_feeds = nullptr;
    QLabel* m_sourcesMessage = nullptr;
    CardSettingsPage* m_cardsPage = nullptr;
    std::function<QString(const QString&)> m_feedTitle;
};

} // namespace kb
