/*
 * Builds the About dialog at a fixed size with widgets placed at fixed coordinates, then wires the
 * web site link and the close button. The constructor ends by running FormCreate, which centres
 * the dialog and loads the logo. FormCreate and the close button's handler both run through
 * runGuarded with the message presenter.
 */
#include "ui/about.h"

#include "common/Product.h"
#include "ui/FormHelpers.h"
#include "ui/HandlerGuard.h"
#include "ui/Pictures.h"
#include "ui/Services.h"
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace kb {

namespace {
constexpr int kClientWidth = 342;
constexpr int kClientHeight = 173;

} // namespace

// The window flags give a title bar with a system menu and a close button, and no minimise or
// maximise buttons.
TAboutForm::TAboutForm(const QString& appPath, Launcher& launcher, MessagePresenter& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
    , m_appPath(appPath)
    , m_launcher(launcher)
    , m_boxes(boxes) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("关于"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // The size is fixed, so the user cannot resize the dialog and its placed widgets always fit.
    setFixedSize(kClientWidth, kClientHeight);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(40, 8, 130, 34);
    Label1 = autoLabel(this, "Label1", 40, 48, toQString(kAppTitle));
    const QString site = toQString(kWebSiteUrl);
    // The address goes into rich text, so it is HTML-escaped first; the same text serves as the
    // link target and as the visible text.
    JvHTLabel1 = autoLabel(this, "JvHTLabel1", 40, 66,
                           QStringLiteral("官方网站:<a href=\"%1\">%1</a>").arg(site.toHtmlEscaped()));
    JvHTLabel1->resize(171, 14);
    JvHTLabel1->setTextFormat(Qt::RichText);
    JvHTLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(JvHTLabel1, &QLabel::linkActivated, this, [this](const QString& link) {
        // Only a link with a scheme separator goes to the launcher; any other link text is
        // ignored.
        if (link.contains(QStringLiteral("://")))
            m_launcher.openUrl(QUrl(link));
    });
    Label3 = autoLabel(this, "Label3", 40, 86, QStringLiteral("合作联系:") + toQString(kCooperationMail));
    Label2 = autoLabel(this, "Label2", 40, 105, QStringLiteral("错误报告:") + toQString(kBugReportMail));
    CloseButton = new QPushButton(QStringLiteral("关闭"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(136, 140, 75, 25);
    connect(CloseButton, &QPushButton::clicked, this,
            [this] { runGuarded(m_boxes, [this] { CloseButtonClick(); }); });

    // This runs last because FormCreate sizes the logo from Image1's geometry, which is only set
    // once Image1 exists.
    runGuarded(m_boxes, [this] { FormCreate(); });
}

void TAboutForm::setFormLoaction() {
    centreOnScreen(*this);
}

void TAboutForm::FormCreate() {
    setFormLoaction();
    // The logo comes from the program folder, wherever the program was started from.
    Image1->setPixmap(drawPicture(m_appPath + QStringLiteral("libs/images/top-logo.gif"), Image1->size(),
                                  QPoint(0, 0), palette().color(QPalette::Window)));
}

void TAboutForm::CloseButtonClick() {
    // This is the close button's only action.
    close();
}

} // namespace kb
