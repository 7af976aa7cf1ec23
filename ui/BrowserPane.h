#pragma once

#include <QVariant>
#include <QWebEngineView>

#include <functional>

namespace kb {

class Launcher;

// A browser pane that shows one local HTML file at a time. Pages may come from the
// server, so they get no access to other local files, and a link to a web address opens
// in the desktop browser instead of inside the pane.
class BrowserPane : public QWebEngineView {
    Q_OBJECT
public:
    BrowserPane(Launcher& launcher, QWidget* parent = nullptr);

    void showFile(const QString& path);
    // A page the program makes itself; it can reach no file.
    void showHtml(const QString& html);
    // The file last asked for (what the pane shows once loading has finished).
    QString currentFile() const { return m_file; }

    // Runs the program's own script in each page it shows, in the program's world: pages'
    // scripts stay off. What that script reports with console.info("kestrin-box:TEXT") arrives
    // as programMessage(TEXT).
    void addProgramScript(const QString& name, const QString& source);
    // Runs source in the program's world of the page shown now; done gets the value of its
    // last statement (objects and arrays as QVariantMap and QVariantList).
    void runProgramScript(const QString& source, const std::function<void(const QVariant&)>& done = {});

signals:
    void programMessage(const QString& text);

private:
    QString m_file;
};

} // namespace kb
