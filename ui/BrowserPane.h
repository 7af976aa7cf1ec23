#pragma once

#include <QWebEngineView>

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

private:
    QString m_file;
};

} // namespace kb
