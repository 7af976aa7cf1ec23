/*
 * Builds a cue's text one byte at a time. put decides what each byte adds, putReference feeds
 * decoded references back through put so they obey the same blank rules, and moveInto hands text
 * and word times to a Cue and resets the writer.
 */
#include "content/CueTextWriter.h"

#include "content/CharacterReference.h"

namespace kb {

void CueTextWriter::put(char c) {
    if (c == '\n') {
        m_lineHasText = false;
        m_heldBlanks.clear();
        return;
    }
    if (c == ' ' || c == '\t') {
        if (m_lineHasText)
            m_heldBlanks.push_back(c);
        return;
    }
    if (!m_lineHasText && !m_text.empty())
        m_text.push_back('\n');
    m_text += m_heldBlanks;
    m_heldBlanks.clear();
    m_lineHasText = true;
    if (m_wordStartMs) {
        // The offset is taken after held blanks are written: "a", then a mark, then " b" puts the
        // word at offset 2, on the 'b'.
        m_words.push_back({*m_wordStartMs, m_text.size()});
        m_wordStartMs.reset();
    }
    m_text.push_back(c);
}

std::size_t CueTextWriter::putReference(std::string_view text) {
    m_reference.clear();
    const std::size_t length = decodeCharacterReference(text, m_reference);
    if (length == 0) {
        put('&');
        return 1;
    }
    for (const char c : m_reference)
        put(c);
    return length;
}

void CueTextWriter::markWord(std::int64_t startMs) {
    m_wordStartMs = startMs;
}

void CueTextWriter::moveInto(Cue& cue) {
    cue.text = std::move(m_text);
    cue.words = std::move(m_words);
    *this = CueTextWriter();
}

} // namespace kb
