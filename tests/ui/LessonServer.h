#pragma once

#include "tests/support/LoopbackServer.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kb::test {

// Four tones ("sentences") between pauses, and where the learner expects each to start: a
// little before its first sound.
extern const std::vector<std::pair<std::int16_t, int>> kSpokenTones;
extern const std::vector<qint64> kSpokenStartsMs;

// A content server with one article, "Lesson 7", whose audio is the WAV given and whose page
// marks its two sentences (data-cue), unless another page is given; the transcript beside its
// audio is there in one format, or not at all.
class LessonServer {
public:
    enum class Transcript { None, WebVtt, Srt };

    explicit LessonServer(QByteArray wav, std::string page = kTwoSentencePage);
    static const std::string kTwoSentencePage;
    std::string base() const { return m_server.url(""); }
    std::atomic<Transcript> transcript{Transcript::None};

private:
    std::string answer(const std::string& target) const;

    QByteArray m_wav;
    std::string m_page;
    LoopbackServer m_server;
};

} // namespace kb::test
