// content-server: serves a content folder to the program over http or https.

#include "tools/content-server/ContentServer.h"
#include "tools/content-server/ServerOptions.h"

#include <csignal>
#include <exception>
#include <iostream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

int main(int argc, char** argv) {
    using kb::server::ServerOptions;
    const std::string program = argc > 0 ? argv[0] : "content-server";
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
        kb::server::ContentServer server(io, options);
        boost::asio::signal_set stopSignals(io, SIGINT, SIGTERM);
        stopSignals.async_wait([&io](const auto&, int) { io.stop(); });
        server.start();
        // Scripts and tests read the port from this line, so it goes out at once.
        std::cout << "listening on " << server.baseAddress() << std::endl;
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
