/*
 * Starts the content server as a child process, with stdout on a pipe and stderr in a log file
 * inside a private temporary folder, then reads the first stdout line to learn the port.
 * waitForExit polls waitpid without blocking and keeps the exit code in exit_. stop sends SIGTERM,
 * waits, then sends SIGKILL. Once exit_ is set or pid_ is -1, both return without touching the
 * process again.
 */
#include "tests/support/ServerProcess.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kb::test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kExitPollMs{20};

// A child killed by signal 15 gives -15.
int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& arguments) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except the copy dup2 makes onto stdout.
    // Closing out[1] here afterwards lets reads see end of file once the child exits.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // dir_ is a member built before the constructor body runs, so the folder already exists.
    const std::string logPath = (dir_ / "server.log").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> argv{KB_CONTENT_SERVER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    for (std::string& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    // argp points into the strings of argv, which live until the end of the constructor.
    const int rc = ::posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdoutFd_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start the content server");
    }

    const auto deadline = Clock::now() + kStartWaitMs;
    std::string text;
    // The added millisecond keeps poll from getting 0 when less than a whole millisecond is left;
    // 0 would make it return at once and spin.
    while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{stdoutFd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n <= 0)
            break; // ended without a word: a refused command line
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t newline = text.find('\n');
    if (newline == std::string::npos)
        return;
    firstLine_ = text.substr(0, newline);
    // The port is the number after the last colon, so a line ending in ":8080" gives 8080. When no
    // newline arrived, port_ stays 0 and listening() is false.
    const std::size_t colon = firstLine_.rfind(':');
    if (colon != std::string::npos)
        port_ = static_cast<std::uint16_t>(std::stoi(firstLine_.substr(colon + 1)));
}

ServerProcess::~ServerProcess() {
    stop();
    if (stdoutFd_ >= 0)
        ::close(stdoutFd_);
}

std::optional<int> ServerProcess::waitForExit(std::chrono::milliseconds waitMs) {
    // The cached code is returned because a process can be reaped only once.
    if (exit_ || pid_ < 0)
        return exit_;
    const auto deadline = Clock::now() + waitMs;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_ = exitCodeOf(status);
            return exit_;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kExitPollMs);
    }
}

std::optional<int> ServerProcess::stop() {
    if (exit_ || pid_ < 0)
        return exit_;
    ::kill(pid_, SIGTERM);
    if (auto code = waitForExit())
        return code;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return std::nullopt;
}

std::string ServerProcess::log() const {
    std::ifstream in(dir_ / "server.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace kb::test
