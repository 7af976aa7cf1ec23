#pragma once

#include <string>
#include <string_view>

namespace kb {

// The text with every control character (C0, DEL and, in UTF-8, C1) written as \xNN, so that
// text from outside can neither start a line of its own in the log nor drive a terminal.
std::string escapeControls(std::string_view text);

// Writes one line to the program's log (standard error), after "kestrin-box: ", with its
// control characters escaped.
void logLine(std::string_view text);

} // namespace kb
