/*
 * A decoding thread feeds converted samples to the splitter, whose finished utterances go into a
 * bounded queue. The queue is guarded by one mutex and condition variable. hold() blocks while the
 * queue is full, next() blocks while it is empty, and each wakes the other through m_changed. A
 * decoding failure or an overlong file is recorded under the mutex and raised by the next call to
 * next().
 */
#include "audio/UtteranceFeed.h"

#include "audio/AudioError.h"

#include "audio/FileDecoder.h"
#include "common/Error.h"

#include <algorithm>
#include <string>

#include <gst/gst.h>

namespace kb {

namespace {

constexpr std::size_t kSecondsPerHour = 3600;

} // namespace

// The splitter hands each finished utterance to hold() on the decoding thread.
UtteranceFeed::UtteranceFeed(const QString& path, int rateHz, AudioOrigin origin, std::size_t firstSample,
                             std::size_t maxSamples)
    : m_splitter(
          rateHz, [this](Utterance utterance) { hold(std::move(utterance)); }, firstSample)
    , m_rateHz(rateHz)
    , m_maxSamples(maxSamples)
    , m_thread([this, path, rateHz, origin] { decode(path, rateHz, origin); }) {}

UtteranceFeed::~UtteranceFeed() {
    // Stopping wakes a hold() blocked on a full queue so the thread can finish. m_thread,
    // destroyed first as the last member, then joins before the queue, mutex and splitter go away.
    m_stopDecoding.request_stop();
}

void UtteranceFeed::decode(const QString& path, int rateHz, AudioOrigin origin) {
    const std::string conversion =
        "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=" + std::to_string(rateHz);
    try {
        decodeFile(
            path, conversion, m_stopDecoding.get_token(), origin,
            [this](GstSample* sample) {
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                GstMapInfo map;
                if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
                    return;
                // add() may call hold(), which locks m_mutex and can block while the queue is
                // full, so the mutex is taken only after add() returns.
                m_splitter.add(reinterpret_cast<const std::int16_t*>(map.data),
                               map.size / sizeof(std::int16_t));
                gst_buffer_unmap(buffer, &map);
                const std::lock_guard lock(m_mutex);
                m_decoded = m_splitter.samplesAdded();
                // Past maxSamples, decoding stops and a waiting next() wakes to report it.
                if (m_decoded > m_maxSamples) {
                    m_tooLong = true;
                    m_stopDecoding.request_stop();
                    m_changed.notify_all();
                }
            },
            [this](double share) {
                const std::lock_guard lock(m_mutex);
                m_decodedShare = share;
            });
        // The last utterance is flushed only when decoding ran to the end.
        if (!m_stopDecoding.stop_requested())
            m_splitter.finish();
    } catch (...) {
        const std::lock_guard lock(m_mutex);
        m_failure = std::current_exception();
    }
    const std::lock_guard lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

void UtteranceFeed::hold(Utterance utterance) {
    std::unique_lock lock(m_mutex);
    // The stop token also ends the wait, and the utterance is then dropped.
    m_changed.wait(lock, m_stopDecoding.get_token(), [this] { return m_waiting.size() < kMaxWaiting; });
    if (m_stopDecoding.stop_requested())
        return;
    m_waiting.push_back(std::move(utterance));
    m_changed.notify_all();
}

std::optional<UtteranceFeed::Numbered> UtteranceFeed::next(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, stop, [this] { return !m_waiting.empty() || m_ended || m_tooLong; });
    if (stop.stop_requested())
        return std::nullopt;
    // A failure is raised even while utterances still wait in the queue.
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (m_tooLong) {
        // Example: 230 400 000 samples at 16 000 Hz is 4 hours. The division truncates, and max()
        // keeps a zero rate from dividing by zero.
        const std::string hours =
            std::to_string(m_maxSamples / std::size_t(std::max(1, m_rateHz)) / kSecondsPerHour);
        throw AudioError(AudioError::Kind::RecordingTooLong,
                         "The recording is longer than the " + hours + " hours a speech job takes.", {},
                         hours);
    }
    if (m_waiting.empty())
        return std::nullopt;
    Numbered out{m_handedOut++, std::move(m_waiting.front())};
    m_waiting.pop_front();
    m_changed.notify_all();
    return out;
}

bool UtteranceFeed::ended() const {
    const std::lock_guard lock(m_mutex);
    return m_ended;
}

bool UtteranceFeed::hasWaiting() const {
    const std::lock_guard lock(m_mutex);
    return !m_waiting.empty();
}

std::optional<std::size_t> UtteranceFeed::startAfter(std::size_t index) const {
    const std::lock_guard lock(m_mutex);
    // Only the utterance handed out last has a known next start here.
    if (index + 1 != m_handedOut)
        return std::nullopt;
    if (!m_waiting.empty())
        return m_waiting.front().firstSample;
    if (m_ended && !m_failure && !m_tooLong)
        return m_decoded;
    return std::nullopt;
}

std::size_t UtteranceFeed::decodedSamples() const {
    const std::lock_guard lock(m_mutex);
    return m_decoded;
}

double UtteranceFeed::shareAt(std::size_t sample) const {
    const std::lock_guard lock(m_mutex);
    double total = 0;
    if (m_ended)
        total = double(m_decoded);
    else if (m_decodedShare > 0)
        total = double(m_decoded) / m_decodedShare;
    return total > 0 ? std::clamp(double(sample) / total, 0.0, 1.0) : 0.0;
}

} // namespace kb
