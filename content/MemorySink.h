#pragma once

#include "content/BodySink.h"
#include "content/HttpError.h"
#include "content/HttpResponse.h"

#include <cstdint>
#include <string>

namespace kb {

// Keeps the whole body in memory; for lists, pages and addresses, not for audio. The server
// decides how much it sends, so the sink has a cap: an announced length above it fails before
// any of the body is read, and a body without one fails as soon as it would pass it.
class MemorySink : public BodySink {
public:
    static constexpr std::uint64_t kKiB = 1024;
    static constexpr std::uint64_t kMiB = 1024 * kKiB;
    // An audio address is a single line.
    static constexpr std::uint64_t kAddressMaxBytes = 64 * kKiB;
    // Lists and pages, the catalogue being the largest by far.
    static constexpr std::uint64_t kPageMaxBytes = 16 * kMiB;

    explicit MemorySink(std::uint64_t maxBytes = kPageMaxBytes)
        : maxBytes_(maxBytes) {}

    void start(const HttpResponse& head) override {
        if (head.contentLength && *head.contentLength > maxBytes_)
            throw tooLarge();
    }
    void write(std::string_view block) override {
        if (block.size() > maxBytes_ - bytes_.size())
            throw tooLarge();
        bytes_.append(block);
    }
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }
    std::uint64_t maxBytes() const { return maxBytes_; }

private:
    HttpError tooLarge() const {
        return HttpError(HttpError::Kind::Transport, "The server's answer is larger than the " +
                                                         sizeText(maxBytes_) + " this request allows.")
            .because(HttpError::Cause::TooLarge, sizeText(maxBytes_));
    }
    static std::string sizeText(std::uint64_t bytes) {
        if (bytes > 0 && bytes % kMiB == 0)
            return std::to_string(bytes / kMiB) + " MiB";
        if (bytes > 0 && bytes % kKiB == 0)
            return std::to_string(bytes / kKiB) + " KiB";
        return std::to_string(bytes) + " bytes";
    }

    std::uint64_t maxBytes_;
    std::string bytes_;
};

} // namespace kb
