/*
 * Installs up to two translators owned by the application: the program's English file for a
 * non-Chinese locale, and Qt's base texts. A translator whose file fails to load is deleted
 * instead.
 */
#include "ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kb {

void installTranslations(QCoreApplication& app, const QString& programFolder, const QLocale& locale) {
    const bool chinese = locale.language() == QLocale::Chinese;
    if (!chinese) {
        auto* own = new QTranslator(&app);
        // programFolder is joined to "translations" without a separator, so it must end with one.
        if (own->load(QStringLiteral("kestrin-box_en"), programFolder + QStringLiteral("translations")))
            QCoreApplication::installTranslator(own);
        else
            delete own;
    }
    // Qt's own texts follow the same language as ours.
    auto* qt = new QTranslator(&app);
    const QLocale qtLocale = chinese ? locale : QLocale(QLocale::English);
    if (qt->load(qtLocale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
}

} // namespace kb
