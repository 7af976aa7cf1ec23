/*
 * Converts written text into lower-case spoken words, each tied to the byte span of the written
 * token it came from. spokenWords() scans left to right. A digit, or a dollar sign before a digit,
 * starts a number token, which is read as a time, decimal, money, ordinal, year or plain number
 * and spelled through cardinal(), year() and ordinal(). A letter starts a word that keeps
 * apostrophes before letters and initialism dots, and an ampersand becomes "and". Every other byte
 * is skipped; the number spellers all build on belowThousand().
 */
#include "audio/TextNormalizer.h"

#include <array>
#include <cctype>

namespace kb {

namespace {

constexpr std::array<const char*, 20> kOnes = {"zero",    "one",     "two",       "three",    "four",
                                               "five",    "six",     "seven",     "eight",    "nine",
                                               "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                               "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit; entries 0 and 1 go unused because values below 20 come from kOnes.
constexpr std::array<const char*, 10> kTens = {"",      "",      "twenty",  "thirty", "forty",
                                               "fifty", "sixty", "seventy", "eighty", "ninety"};
// The most parseDigits accepts, which keeps every group cardinal() spells below a thousand.
constexpr std::int64_t kLargest = 999'999'999'999;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    // Every byte from 0x80 up counts as a letter, so the bytes of a UTF-8 character stay inside
    // one word.
    return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}
// Sets length to the number of bytes the apostrophe takes, so the caller can step over it.
bool isApostrophe(std::string_view text, std::size_t at, std::size_t* length) {
    if (text[at] == '\'') {
        *length = 1;
        return true;
    }
    // U+2019, the typographic apostrophe.
    if (text.substr(at, 3) == "\xE2\x80\x99") {
        *length = 3;
        return true;
    }
    return false;
}

// Takes 0 to 999 and uses no "and": 342 gives "three hundred forty two", 300 stops at "three
// hundred", and 0 gives "zero".
std::string belowThousand(std::int64_t n) {
    std::string out;
    if (n >= 100) {
        out = std::string(kOnes[std::size_t(n / 100)]) + " hundred";
        n %= 100;
        if (n == 0)
            return out;
        out += ' ';
    }
    if (n < 20)
        return out + kOnes[std::size_t(n)];
    out += kTens[std::size_t(n / 10)];
    if (n % 10)
        out += std::string(" ") + kOnes[std::size_t(n % 10)];
    return out;
}

std::string twoDigits(std::int64_t n) {
    // "05" in years and times is said "oh five".
    return n < 10 ? std::string("oh ") + kOnes[std::size_t(n)] : belowThousand(n);
}

// Non-digits are skipped, so thousands commas drop out, and an empty run gives 0. The test before
// each multiply caps the result at kLargest: after twelve digits of a 13-digit run the value is
// already 100 000 000 000, so -1 is returned.
std::int64_t parseDigits(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        if (!isDigit(c))
            continue;
        if (value > kLargest / 10)
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Every word gets the same span, so both words of "twenty first" point at all of "21st".
void appendWords(std::vector<SpokenWord>& out, const std::string& words, std::size_t offset,
                 std::size_t length) {
    std::size_t start = 0;
    while (start < words.size()) {
        auto end = words.find(' ', start);
        if (end == std::string::npos)
            end = words.size();
        if (end > start)
            out.push_back({words.substr(start, end - start), offset, length});
        start = end + 1;
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Peels off billions, millions and thousands from the top, each group spelled by belowThousand: 2
// 005 030 gives "two million five thousand thirty". Zero groups are left out, and the rest below a
// thousand is added only when it is not zero.
std::string TextNormalizer::cardinal(std::int64_t number) {
    if (number < 0)
        return "minus " + cardinal(-number);
    if (number < 1000)
        return belowThousand(number);
    static constexpr std::array<std::pair<std::int64_t, const char*>, 3> kScales = {
        {{1'000'000'000, "billion"}, {1'000'000, "million"}, {1'000, "thousand"}}};
    std::string out;
    for (const auto& [scale, name] : kScales) {
        if (number >= scale) {
            if (!out.empty())
                out += ' ';
            out += belowThousand(number / scale) + " " + name;
            number %= scale;
        }
    }
    if (number > 0)
        out += " " + belowThousand(number);
    return out;
}

std::string TextNormalizer::year(std::int64_t number) {
    // Only 1100 to 2099, less 2000 to 2009, are read in two halves; 999 or 2005 are read as plain
    // numbers.
    if (number < 1100 || number > 2099 || (number >= 2000 && number < 2010))
        return cardinal(number);
    const std::int64_t high = number / 100;
    const std::int64_t low = number % 100;
    // 1900 gives "nineteen hundred".
    if (low == 0)
        return belowThousand(high) + " hundred";
    return belowThousand(high) + " " + twoDigits(low);
}

std::string TextNormalizer::ordinal(std::int64_t number) {
    // Only the last word of the cardinal changes: "twenty one" becomes "twenty first".
    std::string words = cardinal(number);
    const auto space = words.rfind(' ');
    const std::string last = words.substr(space == std::string::npos ? 0 : space + 1);
    const std::string head = words.substr(0, space == std::string::npos ? 0 : space + 1);
    static constexpr std::array<std::pair<const char*, const char*>, 9> kIrregular = {{{"one", "first"},
                                                                                       {"two", "second"},
                                                                                       {"three", "third"},
                                                                                       {"five", "fifth"},
                                                                                       {"eight", "eighth"},
                                                                                       {"nine", "ninth"},
                                                                                       {"twelve", "twelfth"},
                                                                                       {"zero", "zeroth"},
                                                                                       {"", ""}}};
    for (const auto& [plain, nth] : kIrregular) {
        // The non-empty test keeps the final empty pair from ever matching.
        if (last == plain && *plain)
            return head + nth;
    }
    // Tens words end in y, so forty becomes fortieth; every other word takes th, so 100 gives "one
    // hundredth".
    if (last.back() == 'y')
        return head + last.substr(0, last.size() - 1) + "ieth";
    return head + last + "th";
}

std::vector<SpokenWord> TextNormalizer::spokenWords(std::string_view text) {
    std::vector<SpokenWord> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const bool money = c == '$' && i + 1 < text.size() && isDigit(text[i + 1]);
        if (isDigit(c) || money) {
            const std::size_t start = i;
            if (money)
                ++i;
            // Digits with thousands commas ("1,000"), then an optional part after ':' or '.'.
            std::size_t end = i;
            // A comma counts as a thousands separator only before three digits, so "1,2" stops
            // before the comma.
            auto thousandsComma = [&](std::size_t at) {
                return text[at] == ',' && at + 3 < text.size() && isDigit(text[at + 1]) &&
                       isDigit(text[at + 2]) && isDigit(text[at + 3]);
            };
            while (end < text.size() && (isDigit(text[end]) || thousandsComma(end)))
                ++end;
            const std::string_view whole = text.substr(i, end - i);
            const bool hadComma = whole.find(',') != std::string_view::npos;
            const std::int64_t value = parseDigits(whole);
            std::string words;
            std::size_t next = end;
            auto digitRun = [&](std::size_t from) {
                std::size_t to = from;
                while (to < text.size() && isDigit(text[to]))
                    ++to;
                return to;
            };
            // Only an overflow in parseDigits gives a negative value here.
            if (value < 0) {
                // Too long to be said as one number: digit by digit.
                for (char d : whole)
                    if (isDigit(d))
                        words += std::string(words.empty() ? "" : " ") + kOnes[std::size_t(d - '0')];
            } else if (!money && next + 1 < text.size() && text[next] == ':' && isDigit(text[next + 1])) {
                // A colon before a digit is a clock time: "2:30" gives "two thirty", "3:00" gives
                // "three o'clock", and "2:05" gives "two oh five".
                const std::size_t minutesEnd = digitRun(next + 1);
                const std::int64_t minutes = parseDigits(text.substr(next + 1, minutesEnd - next - 1));
                words = cardinal(value) + " " + (minutes == 0 ? std::string("o'clock") : twoDigits(minutes));
                next = minutesEnd;
            } else if (next + 1 < text.size() && text[next] == '.' && isDigit(text[next + 1])) {
                const std::size_t fractionEnd = digitRun(next + 1);
                const std::string_view fraction = text.substr(next + 1, fractionEnd - next - 1);
                if (money) {
                    // Only the first two fraction digits count, and a lone digit is tens of cents:
                    // "$5.5" is fifty cents and "$5.05" is five. Further digits are consumed but
                    // not spoken.
                    const std::int64_t cents =
                        parseDigits(fraction.substr(0, 2)) * (fraction.size() == 1 ? 10 : 1);
                    words = cardinal(value) + (value == 1 ? " dollar" : " dollars");
                    // No cents adds nothing, so "$3.00" is just "three dollars".
                    if (cents > 0)
                        words += " " + cardinal(cents) + (cents == 1 ? " cent" : " cents");
                } else {
                    // Each digit after the point is said alone: "3.14" gives "three point one
                    // four".
                    words = cardinal(value) + " point";
                    for (char d : fraction)
                        words += std::string(" ") + kOnes[std::size_t(d - '0')];
                }
                next = fractionEnd;
            } else if (money) {
                words = cardinal(value) + (value == 1 ? " dollar" : " dollars");
            } else {
                // Ordinals ("21st"), percentages, and years among four-digit numbers.
                const std::string suffix = lower(text.substr(next, 2));
                // No letter may follow the suffix, so "21st" is an ordinal but "21stop" is not.
                if (value >= 0 && (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") &&
                    (next + 2 >= text.size() || !isLetter(text[next + 2]))) {
                    words = ordinal(value);
                    next += 2;
                } else if (!hadComma && whole.size() == 4) {
                    words = year(value);
                } else {
                    words = cardinal(value);
                }
            }
            // A percent sign after any of these forms joins the token: "50%" gives "fifty
            // percent".
            if (next < text.size() && text[next] == '%') {
                words += " percent";
                ++next;
            }
            // The span runs from the first digit or dollar sign through any fraction, suffix or
            // percent sign consumed.
            appendWords(out, words, start, next - start);
            i = next;
            continue;
        }
        if (isLetter(c)) {
            const std::size_t start = i;
            std::string word;
            bool dotted = false;
            while (i < text.size()) {
                std::size_t apostrophe = 0;
                if (isLetter(text[i])) {
                    word += char(std::tolower(static_cast<unsigned char>(text[i])));
                    ++i;
                } else if (isApostrophe(text, i, &apostrophe) && i + apostrophe < text.size() &&
                           isLetter(text[i + apostrophe]) && !word.empty()) {
                    // Only an apostrophe with a letter after it is kept, so "dogs'" ends as
                    // "dogs".
                    word += '\'';
                    i += apostrophe;
                } else if (text[i] == '.' && i + 1 < text.size() && isLetter(text[i + 1]) &&
                           (i + 2 >= text.size() || text[i + 2] == '.')) {
                    // Initialisms ("a.m.", "U.S.") are single dictionary words with their dots.
                    word += '.';
                    // A dot joins the word only before a letter that is followed by a dot or the
                    // end. So "a.m." and "U.S." stay whole, while "end.The" splits at the dot.
                    dotted = true;
                    ++i;
                } else {
                    break;
                }
            }
            // Adds the final dot of an initialism, which the loop stops before because no letter
            // follows it.
            if (dotted && i < text.size() && text[i] == '.') {
                word += '.';
                ++i;
            }
            out.push_back({word, start, i - start});
            continue;
        }
        if (c == '&') {
            out.push_back({"and", i, 1});
        }
        // Spaces, punctuation and any other byte are passed over.
        ++i;
    }
    return out;
}

} // namespace kb
