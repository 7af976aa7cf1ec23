// List bytes → decoded text → lines → fields → integers, with the promises each step makes.
#include "FuzzChecks.h"
#include "common/Error.h"
#include "content/FieldList.h"
#include "content/IntegerField.h"
#include "content/TextCodec.h"
#include "content/TextLines.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace kb;
using kb::fuzz::expect;

namespace {

// The integer rule for plain decimals, written independently: blanks, a sign, digits.
std::optional<std::int64_t> plainDecimal(std::string_view s) {
    // Accepts leading spaces only, then an optional sign, then one or more digits and nothing
    // after. So "", "-" and "12 " all give nullopt.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        // The value is clamped at 2^40 so it cannot overflow yet stays outside the int32 range. So
        // "99999999999999" becomes 2^40 and counts as out of range.
        value = std::min<std::int64_t>(value * 10 + (s[i] - '0'), std::int64_t(1) << 40);
    }
    return negative ? -value : value;
}

void checkInteger(std::string_view field) {
    std::optional<std::int32_t> got;
    try {
        // An Error from strToInt counts as a refusal and leaves got empty.
        got = strToInt(field);
    } catch (const Error&) {
    }
    // Only inputs the reference accepts are compared. Anything else strToInt accepts is checked
    // only by the round trip below.
    if (const auto reference = plainDecimal(field)) {
        const bool inRange = *reference >= std::numeric_limits<std::int32_t>::min() &&
                             *reference <= std::numeric_limits<std::int32_t>::max();
        expect(got.has_value() == inRange, "strToInt accepts exactly the decimals in range", field);
        if (got)
            expect(*got == *reference, "strToInt gives the decimal's value", field);
    }
    if (got) {
        // Whatever was accepted, the value written back reads as itself.
        expect(strToInt(std::to_string(*got)) == *got, "strToInt round trip", field);
    }
}

void checkFields(std::string_view line) {
    const FieldList strict(line, '|', SplitMode::Strict);
    if (line.find('"') == std::string_view::npos) {
        // Without quotes nothing is dropped or added: the fields joined again are the line.
        std::string joined;
        // The fields are rejoined with '|' and must reproduce the line byte for byte.
        for (int i = 0; i < strict.count(); ++i)
            joined += (i ? "|" : "") + strict.at(i);
        expect(joined == line, "strict split without quotes loses nothing", line);
    }
    // Only the first 8 fields are tried as integers, which bounds the work per line.
    for (int i = 0; i < strict.count() && i < 8; ++i)
        checkInteger(strict.at(i));
    try {
        // Index count() is one past the end and must throw Error. Reaching fail means it returned
        // a value.
        strict.at(strict.count());
        kb::fuzz::fail("a field past the end must be refused", line);
    } catch (const Error&) {
    }

    const FieldList loose(line, ',', SplitMode::Loose);
    if (line.find('"') == std::string_view::npos) {
        for (const auto& f : loose.fields()) {
            for (const char c : f)
                expect(static_cast<unsigned char>(c) > ' ' || c == '\0', "loose fields hold no blanks", line);
            expect(f.find(',') == std::string::npos, "loose fields hold no delimiter", line);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Whatever the bytes, decodeListBytes must produce well-formed UTF-8.
    const std::string text = decodeListBytes(bytes);
    expect(kb::fuzz::wellFormedUtf8(text), "decoded lists are UTF-8", bytes);

    const std::vector<std::string> lines = splitLines(text);
    std::size_t total = 0;
    for (const auto& line : lines) {
        // The string_view of length 3 puts the NUL in the search set. A plain literal would end at
        // it.
        expect(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
               "lines hold no line ends and no zero", line);
        total += line.size();
        checkFields(line);
    }
    // Lines drop their line ends, so together they can only be shorter than the text or equal to
    // it.
    expect(total <= text.size(), "lines are no longer than the text");

    // The raw input is a field too: integers and splitting must cope with any bytes.
    checkInteger(bytes.substr(0, 64));
    checkFields(bytes);
    return 0;
}
