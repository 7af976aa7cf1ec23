#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kb {

// What a sentence card of a written package looks like in Anki, for a screenshot where no Anki
// is installed: the notes read back from the .apkg and one card drawn from the note type's own
// templates and CSS.

// The fields of every note in the .apkg at path, in kSentenceFieldNames order, as they were
// written (HTML); empty when the package cannot be read.
QList<QStringList> packageNotes(const QString& path);

// A template with fields filled in as Anki fills them: {{Field}}, and {{#Field}}...{{/Field}}
// ({{^Field}}...{{/Field}}) kept only when the field has (has no) text. names and fields go
// together; an unknown field is left empty.
QString fillTemplate(const QString& cardTemplate, const QStringList& names, const QStringList& fields);

// The back of a sentence note's card as a page: the front above the answer, the note type's
// CSS, and each "[sound:...]" a play symbol, as Anki's reviewer shows them.
QString cardBackPage(const QStringList& fields);

} // namespace kb
