/*
 * Cuts text into fields in one pass: a field opening with a double quote runs to its closing
 * quote, and any other runs to the delimiter or, in Loose mode, to a blank. After each field a
 * single delimiter is consumed, and one that is the last character adds an empty field, so "a,"
 * gives "a" and "" while "a,,b" gives three fields. Empty text gives none.
 */
#include "content/FieldList.h"

#include "common/Error.h"
#include "content/IntegerField.h"

namespace kb {

namespace {

constexpr char kQuote = '"';

// The unsigned cast keeps bytes of 128 and up out of the range; NUL is not blank.
bool isBlank(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= ' ';
}

// Reads a quoted field starting at the opening quote; pos ends after the closing quote.
std::string readQuoted(std::string_view text, std::size_t& pos) {
    std::string field;
    std::size_t i = pos + 1;
    while (i < text.size()) {
        if (text[i] != kQuote) {
            field.push_back(text[i++]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == kQuote) {
            field.push_back(kQuote);
            i += 2;
            continue;
        }
        pos = i + 1;
        return field;
    }
    // No closing quote: the rest of the text counts as if its last character closed it.
    if (!field.empty())
        field.pop_back();
    // Example: '"abc' with no closing quote gives "ab".
    pos = text.size();
    return field;
}

} // namespace

void FieldList::split(std::string_view text, char delimiter, SplitMode mode) {
    fields_.clear();
    const bool loose = mode == SplitMode::Loose;
    std::size_t pos = 0;
    auto skipBlanks = [&] {
        while (loose && pos < text.size() && isBlank(text[pos]))
            ++pos;
    };
    skipBlanks();
    while (pos < text.size()) {
        // Text right after a closing quote, before the delimiter, is read as a field of its own.
        if (text[pos] == kQuote) {
            fields_.push_back(readQuoted(text, pos));
        } else {
            const std::size_t start = pos;
            while (pos < text.size() && text[pos] != delimiter && !(loose && isBlank(text[pos])))
                ++pos;
            fields_.emplace_back(text.substr(start, pos - start));
        }
        skipBlanks();
        if (pos < text.size() && text[pos] == delimiter) {
            if (pos + 1 == text.size())
                fields_.emplace_back();
            ++pos;
            skipBlanks();
        }
    }
}

const std::string& FieldList::at(int index) const {
    if (index < 0 || index >= count())
        throw Error(formatMessage("List index out of bounds (%d)", std::to_string(index)));
    return fields_[static_cast<std::size_t>(index)];
}

std::int32_t FieldList::intAt(int index) const {
    return strToInt(at(index));
}

} // namespace kb
