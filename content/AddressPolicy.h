#pragma once

#include <string_view>

namespace kb {

// Which addresses the server may send the program to. Behind an https server every address
// it hands out (refreshed pages, audio files) must be https as well, on any host and with a
// verified certificate: a plain http address there would let anyone on the way replace what
// the learner gets. Behind a plain http server both kinds are accepted.
class AddressPolicy {
public:
    explicit AddressPolicy(std::string_view serverBase);

    // True for an http(s) address with a host that this server may hand out. The scheme is
    // read as the client reads it, whatever its letter case.
    bool allows(std::string_view url) const;
    bool requiresTls() const { return requiresTls_; }

private:
    bool requiresTls_ = false;
};

} // namespace kb
