#pragma once

class QLabel;
class QString;
class QWidget;

namespace kb {

// A label that shows its text exactly as given. Labels that may carry text from outside
// (server answers, file names, transcripts) are made here: QLabel would otherwise guess that
// text beginning like markup is rich text, and render, fetch or open what it names.
QLabel* plainLabel(QWidget* parent);

// A tool tip that shows text from outside exactly as given. Tool tips have no plain-text mode
// and guess as labels do: the text goes out as rich text that says just it.
QString plainToolTip(const QString& text);

} // namespace kb
