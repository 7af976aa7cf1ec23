#pragma once

#include "content/BodySink.h"

#include <string>

namespace kb {

// Keeps the whole body in memory; for lists, pages and addresses, not for audio.
class MemorySink : public BodySink {
public:
    void write(std::string_view block) override { bytes_.append(block); }
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

} // namespace kb
