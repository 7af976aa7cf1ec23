/*
 * Splits both the transcript's sentence and the learner's answer into words. It then aligns the
 * two word lists with a word-level edit distance, walking the cost table from the start to label
 * each step as right, wrong, missed or extra.
 */
#include "ui/DictationCheck.h"

#include <algorithm>

#include <QList>

namespace kb {

namespace {

struct Word {
    QString text; // as written
    QString key;  // what is compared: folded case, no apostrophes
};

bool writtenWithoutSpaces(QChar::Script script) {
    return script == QChar::Script_Han || script == QChar::Script_Hiragana ||
           script == QChar::Script_Katakana;
}

bool isApostrophe(char32_t c) {
    return c == U'\'' || c == U'\u2019';
}

std::vector<Word> words(const QString& text) {
    std::vector<Word> found;
    Word current;
    // A word is kept only once it has a letter or digit, so runs of separators produce nothing.
    const auto finish = [&] {
        if (!current.key.isEmpty())
            found.push_back(current);
        current = {};
    };
    const QList<uint> codes = text.toUcs4();
    for (const uint code : codes) {
        const auto c = char32_t(code);
        const QString character = QString::fromUcs4(&c, 1);
        // Each Han, Hiragana or Katakana character ends the word before it and stands alone.
        if (writtenWithoutSpaces(QChar::script(code))) {
            finish();
            found.push_back({character, character});
        } else if (QChar::isLetterOrNumber(code)) {
            current.text += character;
            current.key += character.toCaseFolded();
        } else if (isApostrophe(c) && !current.text.isEmpty()) {
            current.text += character; // "don't" is one word, and "dont" matches it
        } else {
            finish();
        }
    }
    finish();
    return found;
}

} // namespace

std::vector<MarkedWord> checkDictation(const QString& expected, const QString& written) {
    const std::vector<Word> said = words(expected);
    const std::vector<Word> wrote = words(written);
    const std::size_t n = said.size();
    const std::size_t m = wrote.size();
    // Edit distance between the word lists; cost[i][j] covers said[i..] against wrote[j..].
    std::vector<std::vector<int>> cost(n + 1, std::vector<int>(m + 1, 0));
    // The table is filled from the last row and column back, since each cell needs the cells after
    // it; the unsigned counters stop after index 0.
    for (std::size_t i = n + 1; i-- > 0;)
        for (std::size_t j = m + 1; j-- > 0;) {
            if (i == n || j == m) {
                // When one list is used up, each word left on the other costs one.
                cost[i][j] = int((n - i) + (m - j));
                continue;
            }
            const int change = said[i].key == wrote[j].key ? 0 : 1;
            cost[i][j] = std::min({cost[i + 1][j + 1] + change, cost[i + 1][j] + 1, cost[i][j + 1] + 1});
        }
    std::vector<MarkedWord> marked;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && said[i].key == wrote[j].key && cost[i][j] == cost[i + 1][j + 1]) {
            marked.push_back({MarkedWord::Kind::Right, wrote[j].text, said[i].text});
            ++i, ++j;
        } else if (i < n && j < m && cost[i][j] == cost[i + 1][j + 1] + 1) {
            marked.push_back({MarkedWord::Kind::Wrong, wrote[j].text, said[i].text});
            ++i, ++j;
        } else if (i < n && cost[i][j] == cost[i + 1][j] + 1) {
            marked.push_back({MarkedWord::Kind::Missed, QString(), said[i].text});
            ++i;
        } else {
            marked.push_back({MarkedWord::Kind::Extra, wrote[j].text, QString()});
            ++j;
        }
    }
    return marked;
}

int rightWords(const std::vector<MarkedWord>& marked) {
    return int(std::count_if(marked.begin(), marked.end(),
                             [](const MarkedWord& w) { return w.kind == MarkedWord::Kind::Right; }));
}

// Each said word appears once as Right, Wrong or Missed, so this is the transcript's word count.
int expectedWords(const std::vector<MarkedWord>& marked) {
    return int(std::count_if(marked.begin(), marked.end(),
                             [](const MarkedWord& w) { return w.kind != MarkedWord::Kind::Extra; }));
}

} // namespace kb
