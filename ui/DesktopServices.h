#pragma once

#include "ui/Services.h"

class QWidget;

namespace kb {

// The error box adds a closing "." unless the text already ends in a character at or
// below "." (so texts ending in ")", a quote or "." itself stay as they are).
QString errorBoxText(const QString& text);

class DesktopLauncher : public Launcher {
public:
    void openUrl(const QUrl& url) override;
    bool startProgram(const QString& programPath) override;
};

class QtMessagePresenter : public MessagePresenter {
public:
    void error(const QString& text) override;
    void information(const QString& text) override;
    bool confirm(const QString& text) override;
};

} // namespace kb
