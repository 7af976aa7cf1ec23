#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kb {

// A feed's date in seconds since 1970-01-01 UTC, or none when it cannot be read. Two forms:
// - RFC 822/2822 as RSS writes it, with the slips real feeds make: the weekday left out or
//   spelled in full, one-digit days and hours, full or dotted month names, the day after the
//   month, two-digit years (00-49 are 20xx), no seconds, and a zone as "GMT", "UT", "Z", a US or
//   European abbreviation, "+0100", "+01:00" or "GMT+1", or none at all (read as UTC); an unknown
//   zone name reads as UTC, as RFC 2822 says;
// - ISO 8601 / RFC 3339 as Atom writes it: "2024-03-05T07:30:00Z", with a space for the 'T',
//   fractions of a second, "+01:00", "+0100" or no zone (UTC), or the date alone (midnight UTC).
std::optional<std::int64_t> feedDateUnixSeconds(std::string_view text);

// itunes:duration in seconds: "SS", "MM:SS" or "HH:MM:SS", minutes past 59 when there are no
// hours, and a fraction of a second dropped; or none.
std::optional<std::int64_t> feedDurationSeconds(std::string_view text);

} // namespace kb
