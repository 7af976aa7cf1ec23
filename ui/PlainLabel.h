#pragma once

class QLabel;
class QWidget;

namespace kb {

// A label that shows its text exactly as given. Labels that may carry text from outside
// (server answers, file names, transcripts) are made here: QLabel would otherwise guess that
// text beginning like markup is rich text, and render, fetch or open what it names.
QLabel* plainLabel(QWidget* parent);

} // namespace kb
