#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kb {

class Launcher;
class MessagePresenter;

// The About window: the logo, the program's name, the web site and the contact addresses.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    TAboutForm(const QString& appPath, Launcher& launcher, MessagePresenter& boxes,
               QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* JvHTLabel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* CloseButton = nullptr;

    void setFormLoaction();

public slots:
    void CloseButtonClick();

private:
    void FormCreate();

    QString m_appPath;
    Launcher& m_launcher;
    MessagePresenter& m_boxes;
};

} // namespace kb
