#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <boost/asio/ip/address.hpp>

namespace kb::server {

// Counts the open connections, in all and per peer address, and refuses those over the
// caps, so that one client cannot take every descriptor the server has. Used from the
// io_context's one thread only.
class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
public:
    // Plenty for a classroom, and it bounds memory: a connection may buffer a request head
    // and body and a chunk of its answer, up to some 150 KiB; the lists are shared.
    static constexpr std::size_t kDefaultMaxConnections = 1024;
    // By default one address may take a quarter of the connections, so a few clients that
    // hoard them still leave room for everyone else.
    static constexpr std::size_t kDefaultPeerShare = 4;

    // Holds one connection's place until it is destroyed. It keeps the limiter alive, since
    // the io_context may destroy a connection's coroutine after the server is gone.
    class Slot {
    public:
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

    private:
        friend class ConnectionLimiter;
        Slot(std::shared_ptr<ConnectionLimiter> limiter, const boost::asio::ip::address& peer);

        std::shared_ptr<ConnectionLimiter> limiter_;
        boost::asio::ip::address peer_;
    };

    // The caps that fit under openFileLimit; a wanted cap of 0 takes the default, and one
    // that does not fit is lowered.
    static std::shared_ptr<ConnectionLimiter> fitting(std::uint64_t openFileLimit, std::size_t wantedTotal,
                                                      std::size_t wantedPerPeer);

    std::size_t maxConnections() const { return maxTotal_; }
    std::size_t maxConnectionsPerPeer() const { return maxPerPeer_; }

    // Nothing when a cap is reached.
    std::optional<Slot> admit(const boost::asio::ip::address& peer);

private:
    ConnectionLimiter(std::size_t maxTotal, std::size_t maxPerPeer);
    void release(const boost::asio::ip::address& peer);

    std::size_t maxTotal_;
    std::size_t maxPerPeer_;
    std::size_t total_ = 0;
    std::map<boost::asio::ip::address, std::size_t> perPeer_;
};

} // namespace kb::server
