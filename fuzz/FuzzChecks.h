/*
 * Shared checks for the fuzz targets. fail prints a message and aborts, so libFuzzer keeps the
 * input that caused it. expect calls fail when its condition is false. wellFormedUtf8 is a
 * separate UTF-8 validator that the targets hold decoded text against.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kb::fuzz {

// A broken promise of the code under test: print it and crash, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    // The %.*s format with an explicit length prints detail even when it is not zero-terminated.
    std::fprintf(stderr, "fuzz check failed: %s [%.*s]\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

inline void expect(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok)
        fail(what, detail);
}

// Well-formed UTF-8 written out from the standard's table, independent of the program's check.
inline bool wellFormedUtf8(std::string_view s) {
    std::size_t i = 0;
    // in(k, lo, hi) is false when byte k of the sequence lies past the end, so a truncated
    // sequence at the end of s is rejected.
    auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
        if (i + k >= s.size())
            return false;
        const auto c = static_cast<unsigned char>(s[i + k]);
        return c >= lo && c <= hi;
    };
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c <= 0x7F) {
            i += 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!in(1, 0x80, 0xBF))
                return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // After E0 the second byte must be A0..BF, which rules out overlong forms. After ED it
            // must be 80..9F, which rules out surrogates. So ED A0 80 is rejected.
            const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned hi = c == 0xED ? 0x9F : 0xBF;
            if (!in(1, lo, hi) || !in(2, 0x80, 0xBF))
                return false;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // After F0 the second byte must be 90..BF, which rules out overlong forms. After F4 it
            // must be 80..8F, which caps code points at U+10FFFF.
            const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
            if (!in(1, lo, hi) || !in(2, 0x80, 0xBF) || !in(3, 0x80, 0xBF))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace kb::fuzz
