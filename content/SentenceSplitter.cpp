#include "content/SentenceSplitter.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kb {

namespace {

// Words a full stop follows without ending the sentence (compared in lower case).
constexpr std::array<std::string_view, 22> kShortForms = {
    "mr",  "mrs", "ms", "dr", "prof", "st",  "sr",  "jr",   "vs",  "etc", "e.g",
    "i.e", "no",  "mt", "ft", "jan",  "feb", "aug", "sept", "oct", "nov", "dec"};
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::array<std::string_view, 4> kWideEnds = {"\u3002", "\uff01", "\uff1f", "\uff0e"};
// Closing quotes and brackets that stay with the sentence they end.
constexpr std::array<std::string_view, 7> kClosers = {"\"", "'", ")", "]", "\u201d", "\u2019", "\u300d"};
// At least this share of a text's letters are Latin for it to be read.
constexpr double kLatinShare = 0.6;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::size_t matchAt(std::string_view text, std::size_t at, std::string_view what) {
    return text.substr(at, what.size()) == what ? what.size() : 0;
}

// The length of a sentence end at text[at], or 0.
std::size_t endMarkAt(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '.' || c == '!' || c == '?')
        return 1;
    if (std::size_t n = matchAt(text, at, kEllipsis))
        return n;
    for (std::string_view wide : kWideEnds)
        if (std::size_t n = matchAt(text, at, wide))
            return n;
    return 0;
}

bool isWide(std::string_view text, std::size_t at) {
    return std::any_of(kWideEnds.begin(), kWideEnds.end(),
                       [&](std::string_view wide) { return matchAt(text, at, wide) > 0; });
}

// The word before a full stop at `at`: a title, short form or initial keeps the sentence going.
bool stopIsNoEnd(std::string_view text, std::size_t at) {
    std::size_t first = at;
    while (first > 0 && !isSpace(text[first - 1]) && text[first - 1] != '(' && text[first - 1] != '"')
        --first;
    std::string word(text.substr(first, at - first));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (word.size() == 1 && std::isalpha(static_cast<unsigned char>(text[first])) &&
        std::isupper(static_cast<unsigned char>(text[first])))
        return true; // an initial
    return std::find(kShortForms.begin(), kShortForms.end(), word) != kShortForms.end();
}

void addSentence(std::vector<std::string>& out, std::string& sentence) {
    while (!sentence.empty() && sentence.back() == ' ')
        sentence.pop_back();
    if (!sentence.empty())
        out.push_back(std::move(sentence));
    sentence.clear();
}

} // namespace

std::vector<std::string> splitSentences(std::string_view text) {
    std::vector<std::string> out;
    std::string sentence;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (isSpace(c)) {
            // A blank line ends the sentence; other white space is one space.
            std::size_t end = at;
            int lineEnds = 0;
            while (end < text.size() && isSpace(text[end]))
                lineEnds += text[end++] == '\n';
            if (lineEnds >= 2)
                addSentence(out, sentence);
            else if (!sentence.empty())
                sentence += ' ';
            at = end;
            continue;
        }
        const std::size_t mark = endMarkAt(text, at);
        if (mark == 0) {
            sentence += c;
            ++at;
            continue;
        }
        const bool wide = isWide(text, at);
        const bool stop = c == '.' && mark == 1;
        std::size_t end = at + mark;
        // "?!", "..." and the like are one end.
        while (end < text.size() && endMarkAt(text, end) > 0)
            end += endMarkAt(text, end);
        for (bool more = true; more && end < text.size();) {
            more = false;
            for (std::string_view closer : kClosers)
                if (std::size_t n = matchAt(text, end, closer)) {
                    end += n;
                    more = true;
                }
        }
        const bool followedBySpace = end == text.size() || isSpace(text[end]);
        std::size_t next = end;
        while (next < text.size() && isSpace(text[next]))
            ++next;
        // '"Stop!" she said.' goes on in lower case.
        const bool goesOn = next < text.size() && std::islower(static_cast<unsigned char>(text[next]));
        const bool ends =
            wide || (followedBySpace && !goesOn && !(stop && end == at + 1 && stopIsNoEnd(text, at)));
        sentence.append(text.substr(at, end - at));
        at = end;
        if (ends)
            addSentence(out, sentence);
    }
    addSentence(out, sentence);
    return out;
}

bool isLatinText(std::string_view text) {
    std::size_t latin = 0;
    std::size_t other = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (std::isalpha(byte))
            ++latin;
        else if (byte >= 0xC0) // the first byte of a character beyond ASCII
            ++other;
    }
    return latin > 0 && double(latin) >= kLatinShare * double(latin + other);
}

} // namespace kb
