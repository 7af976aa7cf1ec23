#pragma once

#include <string_view>

namespace kb {

// Where a GET puts the body of a successful answer, block by block as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void write(std::string_view block) = 0;
};

} // namespace kb
