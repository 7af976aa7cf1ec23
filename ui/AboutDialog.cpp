/*
 * Builds a fixed-size About window with one column of labels and a close button, and loads the
 * logo picture last, inside runGuarded, so a failure there still leaves the window up. The
 * web-site link opens through the given Launcher, which the link handler holds by reference for
 * the whole life of the dialog.
 */
#include "ui/AboutDialog.h"

#include "common/Product.h"
#include "ui/Utf8Text.h"
#include "ui/HandlerGuard.h"
#include "ui/Pictures.h"
#include "ui/Services.h"
#include "ui/WindowPlacement.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kb {

namespace {
// The logo label is fixed at this size, so the layout's size hint already counts it before any
// picture is drawn into it.
const QSize kLogoSize(130, 34);
constexpr int kMargin = 16;
} // namespace

AboutDialog::AboutDialog(const QString& programFolder, Launcher& launcher, MessagePresenter& boxes,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("关于"));

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setFixedSize(kLogoSize);
    auto* title = new QLabel(toQString(kAppTitle), this);
    title->setObjectName(QStringLiteral("title"));
    const QString site = toQString(kWebSiteUrl);
    // The address fills both the href and the visible text; escaping it keeps characters such as &
    // or a quote from breaking the rich text.
    auto* siteLink = new QLabel(tr("官方网站:<a href=\"%1\">%1</a>").arg(site.toHtmlEscaped()), this);
    siteLink->setObjectName(QStringLiteral("siteLink"));
    siteLink->setTextFormat(Qt::RichText);
    siteLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(siteLink, &QLabel::linkActivated, this, [&launcher](const QString& link) {
        // Only a link that carries a scheme separator goes to the launcher; any other activated
        // link is ignored.
        if (link.contains(QStringLiteral("://")))
            launcher.openUrl(QUrl(link));
    });
    auto* cooperation = new QLabel(tr("合作联系:") + toQString(kCooperationMail), this);
    cooperation->setObjectName(QStringLiteral("cooperationMail"));
    auto* bugs = new QLabel(tr("错误报告:") + toQString(kBugReportMail), this);
    bugs->setObjectName(QStringLiteral("bugReportMail"));
    auto* close = new QPushButton(tr("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* column = new QVBoxLayout(this);
    // This gives 32 pixels on each side and 8 above and below.
    column->setContentsMargins(kMargin * 2, kMargin / 2, kMargin * 2, kMargin / 2);
    for (QWidget* w : std::initializer_list<QWidget*>{m_logo, title, siteLink, cooperation, bugs})
        column->addWidget(w);
    column->addWidget(close, 0, Qt::AlignHCenter);
    // Freezes the window at the size its layout asks for, so it cannot be resized.
    setFixedSize(sizeHint());

    // The logo comes from the program folder, wherever the program was started from; a
    // missing one is worth a message, not a missing window.
    runGuarded(boxes, [&] {
        centreOnScreen(*this);
        // The path is built by plain joining, so programFolder must end in a slash.
        m_logo->setPixmap(drawPicture(programFolder + QStringLiteral("libs/images/top-logo.gif"),
                                      m_logo->size(), QPoint(0, 0), palette().color(QPalette::Window)));
    });
}

} // namespace kb
