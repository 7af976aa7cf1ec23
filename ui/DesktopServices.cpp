/*
 * Carries out the Launcher and MessagePresenter actions with Qt. URLs and programs are handed to
 * the system, and messages appear as modal boxes over the active window, titled with the program's
 * name.
 */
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
// Box texts carry server answers and file names: shown as typed, never as markup.
int showBox(QMessageBox::Icon icon, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(icon, toQString(kAppTitle), text, buttons, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // exec blocks until the learner closes the box, then returns the button pressed.
    return box.exec();
}
} // namespace

QString errorBoxText(const QString& text) {
    // The check compares code units: "Failed" becomes "Failed.", while "(404)" stays as it is
    // because ")" sorts below ".".
    if (!text.isEmpty() && text.back() > QChar(u'.'))
        return text + u'.';
    return text;
}

void DesktopLauncher::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

bool DesktopLauncher::startProgram(const QString& programPath) {
    // The program starts in its own folder and is not waited for.
    return QProcess::startDetached(programPath, {}, QFileInfo(programPath).absolutePath());
}

void QtMessagePresenter::error(const QString& text) {
    showBox(QMessageBox::Critical, errorBoxText(text));
}

void QtMessagePresenter::information(const QString& text) {
    showBox(QMessageBox::NoIcon, text);
}

bool QtMessagePresenter::confirm(const QString& text) {
    // No is the default button, so pressing Enter declines.
    return showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

} // namespace kb
