#pragma once

#include <QString>

#include <optional>

namespace kb {

// A content server's base address as the program uses it: http or https, a host, no query,
// fragment or user, no trailing "/"; nothing for text that is not one.
std::optional<QString> serverBaseFrom(const QString& text);

// An http or https address with a host and no user in it (a feed's, which may have a query).
bool isWebAddress(const QString& text);

} // namespace kb
