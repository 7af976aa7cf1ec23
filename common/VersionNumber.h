#pragma once

#include <string_view>

namespace kb {

// Whether `announced` is a later version than `running`, compared number by number
// ("0.1.10.0" is after "0.1.9.0"; a missing number counts as 0, so "0.2" equals "0.2.0.0").
// A version that is not dot-separated decimal numbers is never newer: an update is only
// started for a version the program can understand.
bool isNewerVersion(std::string_view announced, std::string_view running);

} // namespace kb
