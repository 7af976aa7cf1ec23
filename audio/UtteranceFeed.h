#pragma once

#include "audio/AudioOrigin.h"
#include "audio/UtteranceSplitter.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include <QString>

namespace kb {

// An audio file decoded on a thread of its own to 16-bit mono samples at one rate (FileDecoder)
// and cut into utterances as the samples come (UtteranceSplitter), handed out in order. The
// decoding waits while kMaxWaiting utterances wait to be taken, so memory holds those, the
// splitter's and GStreamer's buffers, never the file. Decoding stops, and next() throws, once
// the file runs past maxSamples.
class UtteranceFeed {
public:
    static constexpr std::size_t kMaxWaiting = 4;

    struct Numbered {
        std::size_t index = 0; // 0 for the first utterance handed out, and so on
        Utterance utterance;
    };

    // Starts decoding at once; samples before firstSample are decoded but not split.
    UtteranceFeed(const QString& path, int rateHz, AudioOrigin origin, std::size_t firstSample,
                  std::size_t maxSamples);
    // Stops the decoding and waits for its thread.
    ~UtteranceFeed();
    UtteranceFeed(const UtteranceFeed&) = delete;
    UtteranceFeed& operator=(const UtteranceFeed&) = delete;

    // The next utterance; nothing once the file has ended and every utterance is out, or once a
    // stop is asked for. Safe to call from several threads. Throws kb::Error when the file
    // cannot be decoded or is longer than maxSamples.
    std::optional<Numbered> next(std::stop_token stop);
    // Whether the whole file is decoded and split.
    bool ended() const;
    // Whether an utterance waits to be taken.
    bool hasWaiting() const;
    // Where the utterance after the one numbered index starts, or the file's end when that was
    // the last; nothing while it is not known here (not split yet, or handed out already).
    std::optional<std::size_t> startAfter(std::size_t index) const;
    // Samples decoded so far: the file's length once it has ended.
    std::size_t decodedSamples() const;
    // How far into the file sample is, 0 to 1, as far as the decoding can tell yet.
    double shareAt(std::size_t sample) const;

private:
    void decode(const QString& path, int rateHz, AudioOrigin origin);
    void hold(Utterance utterance);

    UtteranceSplitter m_splitter;
    int m_rateHz = 0;
    std::size_t m_maxSamples = 0;
    std::stop_source m_stopDecoding;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Utterance> m_waiting;
    std::size_t m_handedOut = 0;
    std::size_t m_decoded = 0;
    double m_decodedShare = 0;
    bool m_ended = false;
    bool m_tooLong = false;
    std::exception_ptr m_failure;

    std::jthread m_thread; // last: started once everything above is set up
};

} // namespace kb
