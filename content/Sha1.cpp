/*
 * Hashes bytes with SHA-1 through OpenSSL's one-shot digest call, and folds a digest's first eight
 * bytes into one 64-bit number, most significant byte first.
 */
#include "content/Sha1.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace kb {

namespace {
constexpr std::size_t kUint64Bytes = 8;
constexpr unsigned kBitsPerByte = 8;
} // namespace

Sha1Digest sha1Of(std::string_view bytes) {
    Sha1Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error("OpenSSL cannot compute SHA-1");
    return digest;
}

std::uint64_t leadingUint64(const Sha1Digest& digest) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kUint64Bytes; ++i)
        value = (value << kBitsPerByte) | digest[i];
    return value;
}

} // namespace kb
