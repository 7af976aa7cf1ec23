/*
 * Edits the program's settings in three tabs: course sources (server, CA file, course folders, and
 * podcast feeds with OPML import and export), the network proxy, and card settings. The
 * constructor builds the tabs, then load fills every field from the stores; edits and imports
 * change only the widgets. accept checks the proxy address, the card page, the server, the CA file
 * and each feed in that order. The first failure goes through refuse, which shows a message,
 * brings its tab forward and focuses the field, leaving the dialog open. Only after every check
 * passes are the stores written and synced, and the proxy applied.
 */
#include "ui/SettingsDialog.h"

#include "common/Product.h"
#include "content/AtomicFileWriter.h"
#include "content/ContentError.h"
#include "content/Opml.h"
#include "ui/ErrorText.h"
#include "ui/AppSettings.h"
#include "ui/CardSettingsPage.h"
#include "ui/CourseSources.h"
#include "ui/NetworkProxy.h"
#include "ui/ProxyRules.h"
#include "ui/PlainLabel.h"
#include "ui/SecretStore.h"
#include "ui/ServerAddress.h"
#include "ui/Utf8Text.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <ctime>

namespace kb {

namespace {

QString opmlFilter() {
    return SettingsDialog::tr("OPML 订阅列表 (*.opml *.xml);;所有文件 (*)");
}

} // namespace

// The name under which accept keeps the manual proxy's password in the secret store.
const QString SettingsDialog::kProxyPasswordKey = QStringLiteral("proxy-password");

SettingsDialog::SettingsDialog(AppSettings& settings, CourseSources& sources, NetworkProxy& proxy,
                               SecretStore& secrets, CardController* cards, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_sources(sources)
    , m_proxy(proxy)
    , m_secrets(secrets) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(tr("设置"));
    m_pages = new QTabWidget;
    m_pages->setObjectName(QStringLiteral("settingsPages"));
    m_pages->addTab(buildSourcesPage(), tr("课程来源"));
    m_pages->addTab(buildNetworkPage(), tr("网络"));
    // Kept in a member because load and accept later call its load, check and keep.
    m_cardsPage = new CardSettingsPage(settings, cards);
    m_pages->addTab(m_cardsPage, tr("Anki 卡片"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("settingsButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
    // load comes last: it fills the widgets the page builders create, which are null until then.
    load();
}

QWidget* SettingsDialog::buildSourcesPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("sourcesPage"));
    auto* server = new QGroupBox(tr("服务器"), page);
    m_server = new QLineEdit(server);
    m_server->setObjectName(QStringLiteral("serverAddress"));
    // An empty field stands for the default base shown here; accept stores an empty string for it.
    m_server->setPlaceholderText(toQString(kDefaultServerBase));
    m_caFile = new QLineEdit(server);
    m_caFile->setObjectName(QStringLiteral("serverCaFile"));
    m_caFile->setPlaceholderText(tr("不需要时留空"));
    auto* chooseCa = new QPushButton(tr("选择…"), server);
    connect(chooseCa, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("选择 CA 证书"), QDir::homePath(),
                                                          tr("PEM 证书 (*.pem *.crt);;所有文件 (*)"));
        // A cancelled file dialog returns an empty path, which leaves the field as it was.
        if (!path.isEmpty())
            m_caFile->setText(path);
    });
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(m_caFile, 1);
    caRow->addWidget(chooseCa);
    auto* serverFields = new QFormLayout(server);
    serverFields->addRow(tr("地址"), m_server);
    serverFields->addRow(tr("CA 证书"), caRow);
    QLabel* restartNote = plainLabel(server);
    restartNote->setText(tr("服务器的改动在下次启动时生效；命令行的 --server 优先。"));
    restartNote->setWordWrap(true);
    serverFields->addRow(restartNote);

    // listGroup sets m_folders through its reference parameter, so the member is valid once this
    // returns.
    QGroupBox* folders = listGroup(tr("课程文件夹"), QStringLiteral("courseFolders"), m_folders, [this] {
        return QFileDialog::getExistingDirectory(this, tr("打开课程文件夹"), QDir::homePath());
    });
    auto* importList = new QPushButton(tr("导入 OPML…"));
    importList->setObjectName(QStringLiteral("podcastFeedsImport"));
    connect(importList, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("导入 OPML…"), QDir::homePath(), opmlFilter());
        if (!path.isEmpty())
            importOpml(path);
    });
    auto* exportList = new QPushButton(tr("导出 OPML…"));
    exportList->setObjectName(QStringLiteral("podcastFeedsExport"));
    connect(exportList, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, tr("导出 OPML…"), QDir::home().filePath(QStringLiteral("podcasts.opml")), opmlFilter());
        if (!path.isEmpty())
            exportOpml(path);
    });
    QGroupBox* feeds = listGroup(
        tr("播客订阅"), QStringLiteral("podcastFeeds"), m_feeds,
        [this] {
            // Trimmed so that the same address with stray spaces is not added as a second row; a
            // cancelled or empty answer adds nothing.
            return QInputDialog::getText(this, tr("添加播客订阅"), tr("订阅地址（RSS 或 Atom）：")).trimmed();
        },
        {importList, exportList});

    // Shared by accept's refusals and the OPML results; hidden until one of them has something to
    // say.
    m_sourcesMessage = plainLabel(page);
    m_sourcesMessage->setObjectName(QStringLiteral("sourcesMessage"));
    m_sourcesMessage->setWordWrap(true);
    m_sourcesMessage->hide();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(server);
    layout->addWidget(folders, 1);
    layout->addWidget(feeds, 1);
    layout->addWidget(m_sourcesMessage);
    return page;
}

// Builds a titled list with Add and Remove beside it and hands the new list back through list. Add
// ignores an empty result from choose and any text already in the list exactly, so cancelling a
// chooser or picking a folder twice changes nothing. extraButtons go below Add and Remove in the
// order given.
QGroupBox* SettingsDialog::listGroup(const QString& title, const QString& name, QListWidget*& list,
                                     const std::function<QString()>& choose,
                                     const QList<QPushButton*>& extraButtons) {
    auto* group = new QGroupBox(title);
    list = new QListWidget(group);
    list->setObjectName(name);
    auto* add = new QPushButton(tr("添加…"), group);
    add->setObjectName(name + QStringLiteral("Add"));
    auto* remove = new QPushButton(tr("移除"), group);
    remove->setObjectName(name + QStringLiteral("Remove"));
    connect(add, &QPushButton::clicked, this, [list, choose] {
        const QString chosen = choose();
        if (!chosen.isEmpty() && list->findItems(chosen, Qt::MatchExactly).isEmpty())
            list->addItem(chosen);
    });
    // Deleting the item takes it out of the list; with no row selected currentItem is null and the
    // delete does nothing.
    connect(remove, &QPushButton::clicked, this, [list] { delete list->currentItem(); });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    for (QPushButton* extra : extraButtons)
        buttons->addWidget(extra);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(group);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    return group;
}

QWidget* SettingsDialog::buildNetworkPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("networkPage"));
    auto* group = new QGroupBox(tr("网络代理"), page);
    m_system = new QRadioButton(tr("系统"), group);
    m_system->setObjectName(QStringLiteral("proxySystem"));
    m_direct = new QRadioButton(tr("不使用"), group);
    m_direct->setObjectName(QStringLiteral("proxyDirect"));
    m_manual = new QRadioButton(tr("手动"), group);
    m_manual->setObjectName(QStringLiteral("proxyManual"));
    m_address = new QLineEdit(group);
    m_address->setObjectName(QStringLiteral("proxyAddress"));
    m_address->setPlaceholderText(QStringLiteral("socks5://127.0.0.1:1080"));
    m_user = new QLineEdit(group);
    m_user->setObjectName(QStringLiteral("proxyUser"));
    m_password = new QLineEdit(group);
    m_password->setObjectName(QStringLiteral("proxyPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_message = new QLabel(group);
    m_message->setObjectName(QStringLiteral("proxyMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->hide();
    // Shown only by showManualFields, for a manual proxy when the secret store is not available.
    m_storeNote = new QLabel(tr("没有可用的密钥存储：密码不会保存，只在本次运行中使用。"), group);
    m_storeNote->setObjectName(QStringLiteral("secretStoreNote"));
    m_storeNote->setWordWrap(true);

    auto* fields = new QFormLayout;
    fields->addRow(tr("地址"), m_address);
    fields->addRow(tr("用户名"), m_user);
    fields->addRow(tr("密码"), m_password);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(m_system);
    layout->addWidget(m_direct);
    layout->addWidget(m_manual);
    layout->addLayout(fields);
    layout->addWidget(m_storeNote);
    layout->addWidget(m_message);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(group);
    pageLayout->addStretch(1);
    // showManualFields reads the buttons' current state, so running it for both the button turned
    // off and the one turned on gives the same result.
    for (QRadioButton* mode : {m_system, m_direct, m_manual})
        connect(mode, &QRadioButton::toggled, this, [this] { showManualFields(); });
    return page;
}

// Fills every field from the stores as they are now, dropping unsaved edits and hiding any earlier
// message, so each opening starts from what is saved.
void SettingsDialog::load() {
    const AppSettings::ServerChoice server = m_settings.serverChoice();
    m_server->setText(server.base);
    m_caFile->setText(server.caFile);
    // Paths and addresses are shown as they are: an item's text is never markup.
    m_folders->clear();
    m_folders->addItems(m_sources.chosenFolders());
    m_feeds->clear();
    m_feeds->addItems(m_sources.chosenFeeds());
    m_sourcesMessage->hide();
    const ProxyChoice choice = m_proxy.choice();
    m_system->setChecked(choice.mode == ProxyChoice::Mode::System);
    m_direct->setChecked(choice.mode == ProxyChoice::Mode::Direct);
    m_manual->setChecked(choice.mode == ProxyChoice::Mode::Manual);
    m_address->setText(choice.address);
    m_user->setText(choice.user);
    m_password->setText(choice.password);
    m_message->hide();
    // Runs after the mode buttons are set, so the proxy fields' enabled state matches the loaded
    // mode.
    showManualFields();
    if (m_cardsPage)
        m_cardsPage->load();
}

ProxyChoice::Mode SettingsDialog::chosenMode() const {
    if (m_manual->isChecked())
        return ProxyChoice::Mode::Manual;
    return m_direct->isChecked() ? ProxyChoice::Mode::Direct : ProxyChoice::Mode::System;
}

void SettingsDialog::showManualFields() {
    const bool manual = m_manual->isChecked();
    for (QWidget* field :
         {static_cast<QWidget*>(m_address), static_cast<QWidget*>(m_user), static_cast<QWidget*>(m_password)})
        field->setEnabled(manual);
    // Asks the desktop only once a password could be typed.
    m_storeNote->setVisible(manual && !m_secrets.available());
}

void SettingsDialog::accept() {
    // Address and user are trimmed; the password is kept exactly as typed.
    ProxyChoice choice{chosenMode(), m_address->text().trimmed(), m_user->text().trimmed(),
                       m_password->text()};
    if (choice.mode == ProxyChoice::Mode::Manual &&
        !ProxyRules::parseAddress(choice.address, ProxyRules::Source::Manual)) {
        refuse(m_message, m_address,
               tr("代理地址无效。请写成“类型://主机:端口”，类型为 http、https 或 socks5，"
                  "例如 socks5://127.0.0.1:1080"));
        return;
    }
    // The cards page judges its own fields; on failure its tab comes forward and nothing has been
    // saved yet.
    if (!m_cardsPage->check()) {
        m_pages->setCurrentWidget(m_cardsPage);
        return;
    }
    const QString serverText = m_server->text().trimmed();
    const std::optional<QString> server = serverBaseFrom(serverText);
    // An empty field is allowed and means the default base; only text that is there and is not a
    // server base is refused.
    if (!serverText.isEmpty() && !server) {
        refuse(m_sourcesMessage, m_server,
               tr("服务器地址无效。请写 http 或 https 地址，例如 https://content.example.com"));
        return;
    }
    const QString caFile = m_caFile->text().trimmed();
    // The CA file must exist as a regular file when OK is pressed, not merely be a path.
    if (!caFile.isEmpty() && !QFileInfo(caFile).isFile()) {
        refuse(m_sourcesMessage, m_caFile, tr("找不到 CA 证书文件 \"%1\"").arg(caFile));
        return;
    }
    // Each feed row must be a web address; the first that is not is named in the message and stops
    // the save.
    for (int row = 0; row < m_feeds->count(); ++row)
        if (!isWebAddress(m_feeds->item(row)->text())) {
            refuse(m_sourcesMessage, m_feeds,
                   tr("\"%1\" 不是订阅地址：请写 http 或 https 开头的地址").arg(m_feeds->item(row)->text()));
            return;
        }
    // Saving starts only here, after every check, so a refusal leaves the settings, sources, proxy
    // and secrets as they were.
    m_settings.setServerChoice({server.value_or(QString()), caFile});
    m_cardsPage->keep();
    const auto texts = [](const QListWidget* list) {
        QStringList all;
        for (int row = 0; row < list->count(); ++row)
            all << list->item(row)->text();
        return all;
    };
    m_sources.setChosen(texts(m_folders), texts(m_feeds));
    m_settings.setProxyChoice(choice);
    m_settings.sync();
    // The password is stored only for a manual proxy, and as an empty string when there is no user
    // name; other modes leave the stored one untouched.
    if (choice.mode == ProxyChoice::Mode::Manual)
        m_secrets.write(kProxyPasswordKey, choice.user.isEmpty() ? QString() : choice.password);
    // The running proxy changes last, after its choice has been saved and synced.
    m_proxy.setChoice(choice);
    QDialog::accept();
}

// Adds the file's feeds to the list without saving them; a read error is shown instead and the
// list is left as it was. Addresses already listed exactly are skipped, and each new row keeps the
// feed's title under Qt::UserRole for export. Example: a file of 5 feeds, 2 of them listed, adds 3
// rows and reports 3.
void SettingsDialog::importOpml(const QString& path) {
    std::vector<OpmlFeed> feeds;
    try {
        feeds = readOpmlFile(path.toStdString());
    } catch (const ContentError& e) {
        refuse(m_sourcesMessage, m_feeds, ErrorText::of(e));
        return;
    }
    int added = 0;
    for (const OpmlFeed& feed : feeds) {
        const QString address = QString::fromStdString(feed.url);
        if (!m_feeds->findItems(address, Qt::MatchExactly).isEmpty())
            continue;
        auto* item = new QListWidgetItem(address, m_feeds);
        item->setData(Qt::UserRole, QString::fromStdString(feed.title));
        ++added;
    }
    showSourcesMessage(tr("从 OPML 导入了 %n 个新订阅，按“确定”后生效", nullptr, added));
}

// Writes every listed feed to path through writeFileAtomically, stamped with the current time. A
// feed's title comes from m_feedTitle when that is set and gives text, else from the title an
// import stored, else it stays empty.
void SettingsDialog::exportOpml(const QString& path) {
    std::vector<OpmlFeed> feeds;
    for (int row = 0; row < m_feeds->count(); ++row) {
        const QListWidgetItem* item = m_feeds->item(row);
        QString title = m_feedTitle ? m_feedTitle(item->text()) : QString();
        if (title.isEmpty())
            title = item->data(Qt::UserRole).toString();
        feeds.push_back({title.toStdString(), item->text().toStdString()});
    }
    try {
        writeFileAtomically(path.toStdString(), writeOpml(feeds, tr("澜雀听力训练器的播客订阅").toStdString(),
                                                          std::time(nullptr)));
    } catch (const ContentError& e) {
        refuse(m_sourcesMessage, m_feeds, ErrorText::of(e));
        return;
    }
    showSourcesMessage(tr("已把 %n 个订阅导出到 \"%1\"", nullptr, int(feeds.size())).arg(path));
}

void SettingsDialog::showSourcesMessage(const QString& text) {
    m_sourcesMessage->setText(text);
    m_sourcesMessage->show();
}

// Shows text in message, brings forward the tab holding field and focuses it. The loop climbs
// field's parents until one is a page of m_pages: for m_address that is its group box, then the
// network page.
void SettingsDialog::refuse(QLabel* message, QWidget* field, const QString& text) {
    message->setText(text);
    message->show();
    // The page with the field comes to the front.
    for (QWidget* w = field; w; w = w->parentWidget())
        if (m_pages->indexOf(w) >= 0) {
            m_pages->setCurrentWidget(w);
            break;
        }
    field->setFocus();
}

} // namespace kb
