#include "ui/DesktopServices.h"

#include "common/Product.h"
#include "ui/Utf8Text.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

namespace kb {

namespace {
void showBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, toQString(kAppTitle), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
} // namespace

QString errorBoxText(const QString& text) {
    if (!text.isEmpty() && text.back() > QChar(u'.'))
        return text + u'.';
    return text;
}

void DesktopLauncher::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

bool DesktopLauncher::startProgram(const QString& programPath) {
    return QProcess::startDetached(programPath, {}, QFileInfo(programPath).absolutePath());
}

void QtMessagePresenter::error(const QString& text) {
    showBox(QMessageBox::Critical, errorBoxText(text));
}

void QtMessagePresenter::information(const QString& text) {
    showBox(QMessageBox::NoIcon, text);
}

bool QtMessagePresenter::confirm(const QString& text) {
    return QMessageBox::question(QApplication::activeWindow(), toQString(kAppTitle), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

} // namespace kb
