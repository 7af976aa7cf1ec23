/*
 * Parses a 32-bit integer field in decimal or hexadecimal and throws the common Error, with the
 * field quoted, for anything it cannot read. strToInt skips leading spaces and one sign, picks the
 * base from a prefix, then takes one path for each base.
 */
#include "content/IntegerField.h"

#include "common/Error.h"

#include <limits>
#include <string>

namespace kb {

namespace {

constexpr int kMaxHexDigits = 8;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;

[[noreturn]] void invalid(std::string_view field) {
    throw Error(formatMessage("''%s'' is not a valid integer value", field));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + kDecimalBase;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + kDecimalBase;
    return -1;
}

} // namespace

std::int32_t strToInt(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';

    std::string_view rest = field.substr(i);
    bool hex = false;
    // Single-character prefixes are tested first; "0x" falls to the next branch because it starts
    // with '0'.
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        hex = true;
        rest.remove_prefix(1);
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hex = true;
        rest.remove_prefix(2);
    }
    if (rest.empty())
        invalid(field);

    if (hex) {
        std::uint32_t value = 0;
        int significant = 0;
        for (char c : rest) {
            const int digit = hexValue(c);
            if (digit < 0)
                invalid(field);
            // Leading zeros are not counted, so "$000000001" is accepted while nine significant
            // digits are refused; eight digits always fit in 32 bits.
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant > kMaxHexDigits)
                invalid(field);
            value = value * kHexBase + static_cast<std::uint32_t>(digit);
        }
        if (negative)
            value = 0u - value;
        return static_cast<std::int32_t>(value);
    }

    // Accumulate the magnitude in 64 bits so the one extra negative value still fits.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            invalid(field);
        magnitude = magnitude * kDecimalBase + (c - '0');
        // Checking after each digit keeps the magnitude far from 64-bit overflow; for
        // "-2147483648" the limit is 2147483648, so the value is accepted.
        if (magnitude > limit)
            invalid(field);
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace kb
