#pragma once

#include "audio/MediaDevice.h"

#include <atomic>
#include <cstdint>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace kb {

// MediaDevice over a GStreamer playbin. The audio goes through gains that follow the process-wide
// wave-out volume word, left and right apart, then into a sink given as a gst-launch style
// description ("autoaudiosink" in the program, "fakesink sync=true" where no sound is wanted).
// playbin's audio-filter slot holds scaletempo, so another rate changes the speed, not the pitch;
// the rate rides on every seek, and positions and lengths stay in media time.
//
// No GLib main loop is needed: the pipeline's bus is read inside the operations, so an end of
// stream or a playback error is noticed at the next call (the window's tick calls often enough).
// Not thread-safe: use one device from one thread. open() and seeks block until the pipeline has
// settled, bounded by openTimeoutMs and seekTimeoutMs; play, pause, resume and stop return at once.
class GstMediaDevice : public MediaDevice {
public:
    static constexpr const char* defaultSink = "autoaudiosink";
    // Used when the chosen sink cannot open (no sound card, no sound server): playback then
    // keeps its pace without making a sound, so the timeline and the repeat still work.
    static constexpr const char* silentSink = "fakesink sync=true";
    static constexpr int openTimeoutMs = 10000;
    static constexpr int seekTimeoutMs = 5000;

    // Throws kb::Error when the sink description cannot be built.
    explicit GstMediaDevice(const std::string& sinkDescription = defaultSink);
    ~GstMediaDevice() override;
    GstMediaDevice(const GstMediaDevice&) = delete;
    GstMediaDevice& operator=(const GstMediaDevice&) = delete;

    void open(const std::string& path) override;
    void close() override;
    bool isOpen() const override { return mode_ != Mode::Closed; }
    std::int64_t lengthMs() override;
    std::int64_t positionMs() override;
    void setPositionMs(std::int64_t positionMs) override;
    void play() override;
    void pause() override;
    void resume() override;
    void stop() override;
    bool isPlaying() override;
    bool atEnd() override;

protected:
    void applyRate() override;

private:
    enum class Mode { Closed, Stopped, Playing, Paused };
    struct PrerollResult {
        bool ok = false;
        std::string errorText;
        bool sinkFailed = false;
    };

    void buildOutput(const std::string& sinkDescription);
    void releaseOutput();
    PrerollResult prerollFile(const std::string& uri);
    void requireOpen() const;
    void pollBus();
    void handleMessage(GstMessage* message);
    void seekStill(std::int64_t positionMs);
    void seekAtRate(std::int64_t positionMs);
    void waitUntilSettled();
    void stopAtEnd();
    void setPipelineState(int state);
    void applyVolume(std::uint32_t word);
    void followVolumeWord();

    GstElement* playbin_ = nullptr;
    GstElement* output_ = nullptr; // gains followed by the sink

    GstElement* panorama_ = nullptr;
    GstElement* gain_ = nullptr;
    GstBus* bus_ = nullptr;
    bool usingSilentSink_ = false;

    Mode mode_ = Mode::Closed;
    bool endReached_ = false;
    std::int64_t lengthMs_ = -1; // -1: not known yet
    std::int64_t lastPositionMs_ = 0;
    // The word the gains were last set from; touched by the streaming thread.
    std::atomic<std::uint32_t> appliedVolume_{0};
};

} // namespace kb
