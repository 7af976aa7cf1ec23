#include "content/AddressPolicy.h"

#include "content/HttpError.h"
#include "content/HttpUrl.h"

namespace kb {

namespace {
bool isTlsAddress(std::string_view url) {
    return HttpUrl::parse(url).tls;
}
} // namespace

AddressPolicy::AddressPolicy(std::string_view serverBase) {
    try {
        requiresTls_ = isTlsAddress(serverBase);
    } catch (const HttpError&) {
        // A base the client cannot read gets nothing from it either; insist on TLS.
        requiresTls_ = true;
    }
}

bool AddressPolicy::allows(std::string_view url) const {
    try {
        return isTlsAddress(url) || !requiresTls_;
    } catch (const HttpError&) {
        return false;
    }
}

} // namespace kb
