/*
 * Splits the requests into those refused at once (empty or over the cap) and those turned into
 * sample ranges, then decodes every range in one pass over the source. Each decoded piece has its
 * loudness levelled and goes to its own encoder. The encoders wait in a queue of at most
 * kEncodingAtOnce; when it fills, the oldest is finished and its file written, and the rest are
 * finished after decoding. Outcomes stay indexed by request, and requestOf maps a range's index
 * back to its request.
 */
#include "audio/SentenceClipper.h"

#include "audio/ClipEncoder.h"
#include "audio/LoudnessLeveller.h"
#include "audio/RangeDecoder.h"
#include "content/AtomicFileWriter.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <filesystem>
#include <string_view>

#include <QFile>
#include <QFileInfo>

namespace kb {

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
// Clips encoded at the same time; more would hold more memory and gain nothing on two cores.
constexpr std::size_t kEncodingAtOnce = 3;

} // namespace

SentenceClipper::SentenceClipper(ClipFormat format, AudioOrigin origin)
    : m_format(format)
    , m_origin(origin) {}

std::vector<ClipOutcome> SentenceClipper::cut(const QString& source, const std::vector<ClipRequest>& requests,
                                              std::stop_token stop, const Progress& progress) const {
    const int rateHz = ClipEncoder::rateHz(m_format);
    // Truncates to whole samples: at 48000 Hz, 1500 ms is 1500 * 48000 / 1000 = 72000.
    const auto sampleAt = [rateHz](std::int64_t ms) { return ms * rateHz / kMsPerSecond; };
    std::vector<ClipOutcome> outcomes(requests.size());
    std::vector<RangeDecoder::Range> ranges;
    std::vector<std::size_t> requestOf; // for each range
    std::size_t done = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        ClipOutcome& outcome = outcomes[i];
        // The start is clamped before the checks, so a request from -200 to 300 ms is kept as 0 to
        // 300.
        outcome.startMs = std::max<std::int64_t>(0, requests[i].startMs);
        outcome.endMs = requests[i].endMs;
        if (outcome.endMs <= outcome.startMs) {
            outcome.status = ClipOutcome::Status::EmptyRange;
            ++done;
        } else if (outcome.endMs - outcome.startMs > kMaxClipMs) {
            outcome.status = ClipOutcome::Status::TooLong;
            ++done;
        } else {
            ranges.push_back({sampleAt(outcome.startMs), sampleAt(outcome.endMs)});
            requestOf.push_back(i);
        }
    }
    // The refused requests are reported once, together, before any decoding.
    if (progress && done > 0)
        progress(done, requests.size());
    if (ranges.empty())
        return outcomes;

    // Clips being encoded, oldest first: while GStreamer's threads encode them, this one levels the
    // next and the decoding goes on, so both cores work.
    struct Encoding {
        std::size_t request = 0;
        std::unique_ptr<ClipEncoder> encoder;
    };
    std::deque<Encoding> encoding;
    const auto finishOldest = [&] {
        // Moved out before pop_front so the encoder outlives its slot in the deque.
        const Encoding oldest = std::move(encoding.front());
        encoding.pop_front();
        const std::string bytes = oldest.encoder->finish(stop);
        // A stopped encode writes nothing, so no partial file appears and this request's status is
        // left as it was.
        if (stop.stop_requested())
            return;
        const QString& output = requests[oldest.request].output;
        writeFileAtomically(
            std::filesystem::path(QFile::encodeName(QFileInfo(output).absoluteFilePath()).toStdString()),
            bytes);
        // Set only after the write returns; a throwing write leaves the status unset and skips
        // every later clip.
        outcomes[oldest.request].status = ClipOutcome::Status::Written;
        if (progress)
            progress(++done, requests.size());
    };

    RangeDecoder decoder(source, rateHz, ranges, m_origin);
    while (std::optional<RangeDecoder::Piece> piece = decoder.next(stop)) {
        // piece->index counts ranges, not requests, since refused requests have no range.
        const std::size_t request = requestOf[piece->index];
        ClipOutcome& outcome = outcomes[request];
        std::vector<float>& samples = piece->samples;
        // An empty piece means the range starts past the end of the audio.
        if (samples.empty()) {
            outcome.status = ClipOutcome::Status::PastEnd;
            if (progress)
                progress(++done, requests.size());
            continue;
        }
        const std::int64_t startSample = ranges[piece->index].startSample;
        // A piece shorter than asked ends the clip at the audio's end: start sample 48000 plus
        // 24000 samples at 48000 Hz gives 1500 ms.
        outcome.endMs =
            std::min(outcome.endMs, (startSample + std::int64_t(samples.size())) * kMsPerSecond / rateHz);
        const LoudnessLeveller::Level level = LoudnessLeveller::measure(samples, rateHz);
        LoudnessLeveller::apply(samples, level.gainDb);
        outcome.loudnessLufs = level.loudnessLufs;
        outcome.gainDb = level.gainDb;
        encoding.push_back(
            {request, std::make_unique<ClipEncoder>(m_format, std::move(samples), requests[request].tags)});
        // A full queue blocks this thread until the oldest clip is encoded and written.
        if (encoding.size() >= kEncodingAtOnce)
            finishOldest();
    }
    // After a stop the remaining encoders are dropped unwritten.
    while (!encoding.empty() && !stop.stop_requested())
        finishOldest();
    return outcomes;
}

} // namespace kb
