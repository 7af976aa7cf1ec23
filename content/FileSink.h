#pragma once

#include "content/AtomicFileWriter.h"
#include "content/BodySink.h"

#include <cstdint>
#include <filesystem>
#include <utility>

namespace kb {

// Streams a body into a temporary file beside target; commit() puts it in place once the
// caller has judged the transfer complete. Without commit() nothing appears at target.
class FileSink : public BodySink {
public:
    explicit FileSink(PathBelow target)
        : writer_(std::move(target)) {}

    void write(std::string_view block) override {
        writer_.write(block);
        bytesWritten_ += block.size();
    }
    void commit() { writer_.commit(); }
    std::uint64_t bytesWritten() const { return bytesWritten_; }
    const std::filesystem::path& temporaryPath() const { return writer_.temporaryPath(); }

private:
    AtomicFileWriter writer_;
    std::uint64_t bytesWritten_ = 0;
};

} // namespace kb
