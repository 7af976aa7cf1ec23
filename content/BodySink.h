#pragma once

#include <string_view>

namespace kb {

struct HttpResponse;

// Where a GET puts the body of a successful answer, block by block as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    // The head of a successful answer, before any of its body: a sink that resumes an earlier
    // transfer decides here whether the body continues its file or replaces it. What it
    // throws ends the GET.
    virtual void start(const HttpResponse& /*head*/) {}
    virtual void write(std::string_view block) = 0;
};

} // namespace kb
