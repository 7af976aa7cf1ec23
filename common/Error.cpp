/*
 * Fills a message pattern by putting value in place of each "%s" or "%d" pair.
 */
#include "common/Error.h"

namespace kb {

std::string formatMessage(std::string_view pattern, std::string_view value) {
    std::string out;
    out.reserve(pattern.size() + value.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A % not followed by s or d, including a final one, is copied as it is.
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            out.append(value);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

} // namespace kb
