#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace kb {

// Puts the program's texts, and Qt's own (the buttons of a message box), into the language of
// `locale`: Chinese as written, English for any other language. The translators live as long
// as the application.
void installTranslations(QCoreApplication& app, const QString& programFolder,
                         const QLocale& locale = QLocale());

} // namespace kb
