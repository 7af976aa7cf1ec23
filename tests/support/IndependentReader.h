#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kb::test {

// What one of the independent readers in tools/readers (which tools/setup.sh installs) made
// of a file the program wrote for another program.
struct ReaderRun {
    std::string command;
    int exitCode = -1;  // 127: no node; 1: no reader or it failed; 124: timed out
    std::string output; // its standard output: JSON
};

// Runs `node tools/readers/SCRIPT FILE`, bounded in time.
ReaderRun runIndependentReader(std::string_view script, const std::filesystem::path& file);

} // namespace kb::test
