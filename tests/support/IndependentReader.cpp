/*
 * Runs a node script from the readers folder on one file and gathers what it prints and how it
 * exited. Each path is quoted for the shell, the command goes through popen, and the output is
 * read to its end before pclose gives the status.
 */
#include "tests/support/IndependentReader.h"

#include <cstdio>

#include <sys/wait.h>

namespace kb::test {

namespace {

// A reader that hangs fails the test as one that is missing does.
constexpr int kReaderTimeoutSecs = 120;

// Wraps text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

ReaderRun runIndependentReader(std::string_view script, const std::filesystem::path& file) {
    ReaderRun run;
    run.command = "timeout " + std::to_string(kReaderTimeoutSecs) + " node " +
                  shellQuoted(std::string(KB_READERS_DIR) + "/" + std::string(script)) + " " +
                  shellQuoted(file.string());
    std::FILE* pipe = ::popen(run.command.c_str(), "r");
    // When the shell cannot be started, output stays empty and exitCode stays -1.
    if (pipe == nullptr)
        return run;
    char block[4096];
    while (const std::size_t got = std::fread(block, 1, sizeof block, pipe))
        run.output.append(block, got);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace kb::test
