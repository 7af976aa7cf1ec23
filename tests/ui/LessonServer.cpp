/*
 * Answers the requests a window makes for one lesson. answer maps each exact request target to a
 * canned 200 response and every other target to 404. The catalogue lists only article 7, and its
 * audio address points back at this server, so the page, audio and transcript all come from one
 * place. The transcript member is read on each request, so a test may switch its format between
 * fetches.
 */
#include "LessonServer.h"

#include "WavFixture.h"

#include <string_view>

namespace kb::test {

// Taking the pairs as amplitude and milliseconds, the sounds begin at 400, 2600, 4500 and 6900 ms,
// so each expected start below is 100 ms before one.
const std::vector<std::pair<std::int16_t, int>> kSpokenTones{
    {0, 400},          {fullScale, 1500}, {0, 700},          {fullScale, 1200}, {0, 700},
    {fullScale, 1800}, {0, 600},          {fullScale, 1000}, {0, 500}};
const std::vector<qint64> kSpokenStartsMs{300, 2500, 4400, 6800};

const std::string LessonServer::kTwoSentencePage =
    "<html><body><p data-cue=\"1\" id=one>One.</p>"
    "<p data-cue=\"2\" id=two style=\"margin-top:40px\">Two.</p>"
    "</body></html>";

// m_server is declared after m_wav and m_page, so both are set before the server's route can call
// answer.
LessonServer::LessonServer(QByteArray wav, std::string page)
    : m_wav(std::move(wav))
    , m_page(std::move(page))
    , m_server(LoopbackServer::route([this](const std::string& target) { return answer(target); })) {}

std::string LessonServer::answer(const std::string& target) const {
    const auto ok = [](std::string_view body) { return LoopbackServer::response("HTTP/1.1 200 OK", body); };
    if (target == "/index.php")
        return ok("0|1|Daily\r\n1|1|x|Talk\r\n2|7|x|Lesson 7|\r\n");
    if (target == "/updatehtml.php")
        return ok("");
    if (target == "/art.php?artid=7")
        return ok(m_page);
    // The address is absolute and built from base(), so the audio request comes back to this same
    // server.
    if (target == "/res.php?artid=7")
        return ok(base() + "/audios/lesson7.wav");
    if (target == "/audios/lesson7.wav")
        return ok(std::string_view(m_wav.constData(), std::size_t(m_wav.size())));
    if (target == "/audios/lesson7.vtt" && transcript == Transcript::WebVtt)
        return ok("WEBVTT\n\n00:00.350 --> 00:01.950\nOne.\n\n00:02.600 --> 00:03.800\nTwo.\n");
    if (target == "/audios/lesson7.srt" && transcript == Transcript::Srt)
        return ok("1\r\n00:00:00,350 --> 00:00:01,950\r\nOne.\r\n\r\n2\r\n00:00:02,600 --> "
                  "00:00:03,800\r\nTwo.\r\n");
    return LoopbackServer::response("HTTP/1.1 404 Not Found", "");
}

} // namespace kb::test
