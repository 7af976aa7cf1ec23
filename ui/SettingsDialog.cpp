#include "ui/SettingsDialog.h"

#include "ui/AppSettings.h"
#include "ui/NetworkProxy.h"
#include "ui/ProxyRules.h"
#include "ui/SecretStore.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kb {

const QString SettingsDialog::kProxyPasswordKey = QStringLiteral("proxy-password");

SettingsDialog::SettingsDialog(AppSettings& settings, NetworkProxy& proxy, SecretStore& secrets,
                               QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_proxy(proxy)
    , m_secrets(secrets) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(tr("设置"));
    auto* pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("settingsPages"));
    pages->addTab(buildNetworkPage(), tr("网络"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("settingsButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(buttons);
    load();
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
    for (QRadioButton* mode : {m_system, m_direct, m_manual})
        connect(mode, &QRadioButton::toggled, this, [this] { showManualFields(); });
    return page;
}

void SettingsDialog::load() {
    const ProxyChoice choice = m_proxy.choice();
    m_system->setChecked(choice.mode == ProxyChoice::Mode::System);
    m_direct->setChecked(choice.mode == ProxyChoice::Mode::Direct);
    m_manual->setChecked(choice.mode == ProxyChoice::Mode::Manual);
    m_address->setText(choice.address);
    m_user->setText(choice.user);
    m_password->setText(choice.password);
    m_message->hide();
    showManualFields();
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
    ProxyChoice choice{chosenMode(), m_address->text().trimmed(), m_user->text().trimmed(),
                       m_password->text()};
    if (choice.mode == ProxyChoice::Mode::Manual &&
        !ProxyRules::parseAddress(choice.address, ProxyRules::Source::Manual)) {
        m_message->setText(tr("代理地址无效。请写成“类型://主机:端口”，类型为 http、https 或 socks5，"
                              "例如 socks5://127.0.0.1:1080"));
        m_message->show();
        m_address->setFocus();
        return;
    }
    m_settings.setProxyChoice(choice);
    m_settings.sync();
    if (choice.mode == ProxyChoice::Mode::Manual)
        m_secrets.write(kProxyPasswordKey, choice.user.isEmpty() ? QString() : choice.password);
    m_proxy.setChoice(choice);
    QDialog::accept();
}

} // namespace kb
