// kestrin-content-server: serves a content folder to the program over http or https.

#include "tools/content-server/ContentServer.h"
#include "tools/content-server/ServerOptions.h"

#include <csignal>
#include <cstdint>
#include <exception>
#include <iostream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <sys/resource.h>

namespace {

// What most systems start a process with, should the limit be unreadable.
constexpr std::uint64_t kUsualOpenFileLimit = 1024;

// The soft limit is often 1024 while the hard one is far higher; every connection costs a
// descriptor, so take all the system grants. Returns the limit in force.
std::uint64_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kUsualOpenFileLimit;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur;
}

} // namespace

int main(int argc, char** argv) {
    using kb::server::ServerOptions;
    const std::string program = argc > 0 ? argv[0] : "kestrin-content-server";
    ServerOptions options;
    try {
        options = ServerOptions::parse(argc, argv);
    } catch (const kb::server::UsageError& e) {
        std::cerr << program << ": " << e.what() << "\n" << ServerOptions::usage(program);
        return 2;
    }
    if (options.helpWanted) {
        std::cout << ServerOptions::usage(program);
        return 0;
    }

    std::signal(SIGPIPE, SIG_IGN);
    try {
        boost::asio::io_context io;
        kb::server::ContentServer server(io, options, raiseOpenFileLimit());
        boost::asio::signal_set stopSignals(io, SIGINT, SIGTERM);
        stopSignals.async_wait([&io](const auto&, int) { io.stop(); });
        server.start();
        // Scripts and tests read the port from this line, so it goes out at once.
        std::cout << "listening on " << server.baseAddress() << std::endl;
        std::cerr << server.limitsText() << std::endl;
        io.run();
    } catch (const kb::server::UsageError& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
