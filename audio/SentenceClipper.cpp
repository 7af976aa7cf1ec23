#include "audio/SentenceClipper.h"

#include "audio/ClipEncoder.h"
#include "audio/LoudnessLeveller.h"
#include "audio/RangeDecoder.h"
#include "content/AtomicFileWriter.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include <QFile>
#include <QFileInfo>

namespace kb {

namespace {

constexpr std::int64_t kMsPerSecond = 1000;

} // namespace

SentenceClipper::SentenceClipper(ClipFormat format, AudioOrigin origin)
    : m_format(format)
    , m_origin(origin) {}

std::vector<ClipOutcome> SentenceClipper::cut(const QString& source, const std::vector<ClipRequest>& requests,
                                              std::stop_token stop, const Progress& progress) const {
    const int rateHz = ClipEncoder::rateHz(m_format);
    const auto sampleAt = [rateHz](std::int64_t ms) { return ms * rateHz / kMsPerSecond; };
    std::vector<ClipOutcome> outcomes(requests.size());
    std::vector<RangeDecoder::Range> ranges;
    std::vector<std::size_t> requestOf; // for each range
    std::size_t done = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        ClipOutcome& outcome = outcomes[i];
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
    if (progress && done > 0)
        progress(done, requests.size());
    if (ranges.empty())
        return outcomes;

    RangeDecoder decoder(source, rateHz, ranges, m_origin);
    while (std::optional<RangeDecoder::Piece> piece = decoder.next(stop)) {
        const ClipRequest& request = requests[requestOf[piece->index]];
        ClipOutcome& outcome = outcomes[requestOf[piece->index]];
        std::vector<float>& samples = piece->samples;
        if (samples.empty()) {
            outcome.status = ClipOutcome::Status::PastEnd;
        } else {
            const std::int64_t startSample = ranges[piece->index].startSample;
            outcome.endMs =
                std::min(outcome.endMs, (startSample + std::int64_t(samples.size())) * kMsPerSecond / rateHz);
            const LoudnessLeveller::Level level = LoudnessLeveller::measure(samples, rateHz);
            LoudnessLeveller::apply(samples, level.gainDb);
            outcome.loudnessLufs = level.loudnessLufs;
            outcome.gainDb = level.gainDb;
            const std::string bytes = ClipEncoder::encode(m_format, std::move(samples), request.tags, stop);
            if (stop.stop_requested())
                break;
            const std::filesystem::path target(
                QFile::encodeName(QFileInfo(request.output).absoluteFilePath()).toStdString());
            writeFileAtomically(target, bytes);
            outcome.status = ClipOutcome::Status::Written;
        }
        if (progress)
            progress(++done, requests.size());
    }
    return outcomes;
}

} // namespace kb
