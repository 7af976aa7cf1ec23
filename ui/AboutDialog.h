#pragma once

#include <QDialog>

class QLabel;

namespace kb {

class Launcher;
class MessagePresenter;

// The About window: the logo, the program's name, the web site and the contact addresses.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const QString& programFolder, Launcher& launcher, MessagePresenter& boxes,
                QWidget* parent = nullptr);

private:
    QLabel* m_logo = nullptr;
};

} // namespace kb
