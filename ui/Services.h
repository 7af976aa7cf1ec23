#pragma once

#include <QString>
#include <QUrl>

namespace kb {

// Starts programs and opens web addresses on the desktop. Tests pass a recorder.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual void openUrl(const QUrl& url) = 0;
    // Starts the program at this full path; false when it could not be started.
    virtual bool startProgram(const QString& programPath) = 0;
};

// The modal boxes the program shows. Tests pass a recorder so nothing blocks.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // The default error box: title caption, error icon, OK. `text` is the error's own text.
    virtual void error(const QString& text) = 0;
    // The information box: title caption, no icon, OK.
    virtual void information(const QString& text) = 0;
    // A yes/no question, "no" the default; true for yes.
    virtual bool confirm(const QString& text) = 0;
};

} // namespace kb
