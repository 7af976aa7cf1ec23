#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Strict: only the delimiter ends a field. Loose: blanks and control characters (codes 1
// to 32) also end a field and are dropped, as are those around delimiters.
enum class SplitMode { Strict, Loose };

// One line, node data text or address cut into fields at a delimiter. Double quotes
// group a field; a doubled double quote inside stands for one.
class FieldList {
public:
    FieldList() = default;
    FieldList(std::string_view text, char delimiter, SplitMode mode) { split(text, delimiter, mode); }

    void split(std::string_view text, char delimiter, SplitMode mode);

    int count() const { return static_cast<int>(fields_.size()); }
    // A position past the last field is an Error "List index out of bounds (n)".
    const std::string& at(int index) const;
    // The field converted by the program's integer rule (strToInt).
    std::int32_t intAt(int index) const;
    const std::vector<std::string>& fields() const { return fields_; }

private:
    std::vector<std::string> fields_;
};

} // namespace kb
