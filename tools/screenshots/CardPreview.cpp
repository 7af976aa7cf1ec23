/*
 * Draws a sentence note as the card reviewer shows it. packageNotes reads back every note's fields
 * from a written package, and fillTemplate applies the template language to one note. cardBackPage
 * fills the front, then the back with the filled front as FrontSide, swaps each sound tag for an
 * inline play symbol, and wraps the result in a page with the reviewer's frame CSS and the note
 * type's CSS.
 */
#include "tools/screenshots/CardPreview.h"

#include "content/AnkiPackage.h"
#include "content/SentenceCard.h"
#include "content/SentenceNoteType.h"
#include "tests/support/AnkiPackageReader.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QRegularExpression>

namespace kb {

namespace {

// The reviewer's frame around a card, and the play symbol it shows for a sound.
constexpr std::string_view kReviewerCss = "body { margin: 20px; overflow-wrap: break-word; }\n"
                                          ".replay { width: 40px; height: 40px; vertical-align: middle; }\n";
constexpr std::string_view kPlaySymbol =
    "<svg class=\"replay\" viewBox=\"0 0 64 64\" role=\"img\" aria-label=\"play\">"
    "<circle cx=\"32\" cy=\"32\" r=\"29\" fill=\"#f4f4f4\" stroke=\"#999\" stroke-width=\"3\"/>"
    "<path d=\"M25 18 L48 32 L25 46 Z\" fill=\"#555\"/></svg>";

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Anki counts a field holding only line breaks and white space as empty.
bool fieldIsEmpty(const QString& field) {
    // Compiled once. It strips <br>, <br/>, <br />, <div> and </div> in any case, so
    // "<div><br></div>" counts as empty, while "&nbsp;" does not.
    static const QRegularExpression breaks(QStringLiteral("<br\\s*/?>|</?div>"),
                                           QRegularExpression::CaseInsensitiveOption);
    return QString(field).remove(breaks).trimmed().isEmpty();
}

} // namespace

QList<QStringList> packageNotes(const QString& path) {
    QList<QStringList> notes;
    try {
        // A package without the collection entry and a runtime_error both give an empty list, so
        // callers cannot tell an unreadable package from one with no notes.
        const auto entries = test::unzipEntries(path.toStdString());
        const auto collection = entries.find(std::string(AnkiPackage::kCollectionEntry));
        if (collection == entries.end())
            return {};
        for (const std::vector<std::string>& fields :
             test::AnkiCollectionReader(collection->second).noteFields()) {
            QStringList note;
            for (const std::string& field : fields)
                note << QString::fromStdString(field);
            notes << note;
        }
    } catch (const std::runtime_error&) {
        return {}; // not a package
    }
    return notes;
}

QString fillTemplate(const QString& cardTemplate, const QStringList& names, const QStringList& fields) {
    // Names are trimmed, so "{{ Front }}" matches. An unknown name makes indexOf return -1, and
    // value(-1) gives an empty string.
    const auto field = [&](const QString& name) { return fields.value(names.indexOf(name.trimmed())); };
    // Sections first, outermost first, while the text holds nothing but the template.
    static const QRegularExpression section(QStringLiteral("\\{\\{([#^])([^}]+)\\}\\}(.*?)\\{\\{/\\2\\}\\}"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString text = cardTemplate;
    // Each pass matches again from the start, so the leftmost opening, the outermost, goes first.
    // With A set and B empty, "{{#A}}x{{^B}}y{{/B}}{{/A}}" becomes "x{{^B}}y{{/B}}", then "xy".
    for (QRegularExpressionMatch found = section.match(text); found.hasMatch(); found = section.match(text)) {
        // "#" with text gives true != false; "^" with no text gives false != true; both are shown.
        const bool shown =
            (found.captured(1) == QLatin1String("#")) != fieldIsEmpty(field(found.captured(2)));
        text.replace(found.capturedStart(), found.capturedLength(), shown ? found.captured(3) : QString());
    }
    // Then the fields, in one pass, so that no field's text is read as template.
    static const QRegularExpression reference(QStringLiteral("\\{\\{([^#^/}][^}]*)\\}\\}"));
    // The first character excludes "#", "^" and "/", so an unclosed section tag stays in the text
    // as written.
    QString filled;
    qsizetype from = 0;
    // The output is built from pieces of text and field values, so a field holding "{{X}}" is
    // copied as is and never matched.
    for (const QRegularExpressionMatch& found : reference.globalMatch(text)) {
        filled += text.mid(from, found.capturedStart() - from) + field(found.captured(1));
        from = found.capturedEnd();
    }
    return filled + text.mid(from);
}

QString cardBackPage(const QStringList& fields) {
    QStringList names;
    for (const std::string_view name : kSentenceFieldNames)
        names << fromView(name);
    // The filled front is appended to the names and fields as FrontSide, so the back's
    // {{FrontSide}} takes the front's HTML, sound tags included, which are then replaced too.
    const QString front = fillTemplate(fromView(SentenceNoteType::kFront), names, fields);
    QString back =
        fillTemplate(fromView(SentenceNoteType::kBack), QStringList(names) << QStringLiteral("FrontSide"),
                     QStringList(fields) << front);
    // Clip names hold no ']', so a tag ends at the first one.
    static const QRegularExpression sound(QStringLiteral("\\[sound:[^\\]]+\\]"));
    back.replace(sound, fromView(kPlaySymbol));
    // The note type's CSS comes after the reviewer's, so its rules win at equal specificity. The
    // body carries the class "card" so its .card rules apply.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>\n") +
           fromView(kReviewerCss) + fromView(SentenceNoteType::kCss) +
           QStringLiteral("</style></head>\n<body class=\"card\"><div id=\"qa\">\n") + back +
           QStringLiteral("</div></body></html>\n");
}

} // namespace kb
