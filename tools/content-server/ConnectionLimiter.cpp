#include "tools/content-server/ConnectionLimiter.h"

#include <algorithm>
#include <utility>

namespace kb::server {

namespace ip = boost::asio::ip;

namespace {

// Standard streams, the listening socket, the reactor's own descriptors, what OpenSSL and
// the C library open now and then: kept free so that accepting never fails for want of one.
constexpr std::uint64_t kReservedFiles = 64;
// A connection's socket and the file it is sending.
constexpr std::uint64_t kFilesPerConnection = 2;

// An IPv4 client of a dual-stack listener arrives as ::ffff:a.b.c.d; it is the same peer
// as a.b.c.d.
ip::address peerKey(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

} // namespace

ConnectionLimiter::Slot::Slot(std::shared_ptr<ConnectionLimiter> limiter, const ip::address& peer)
    : limiter_(std::move(limiter))
    , peer_(peer) {}

ConnectionLimiter::Slot::Slot(Slot&& other) noexcept
    : limiter_(std::move(other.limiter_))
    , peer_(other.peer_) {}

ConnectionLimiter::Slot::~Slot() {
    if (limiter_)
        limiter_->release(peer_);
}

std::shared_ptr<ConnectionLimiter>
ConnectionLimiter::fitting(std::uint64_t openFileLimit, std::size_t wantedTotal, std::size_t wantedPerPeer) {
    const std::uint64_t room = std::max<std::uint64_t>(
        1, openFileLimit > kReservedFiles ? (openFileLimit - kReservedFiles) / kFilesPerConnection : 0);
    const std::size_t total = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(wantedTotal != 0 ? wantedTotal : kDefaultMaxConnections, 1, room));
    const std::size_t perPeer =
        std::clamp<std::size_t>(wantedPerPeer != 0 ? wantedPerPeer : total / kDefaultPeerShare, 1, total);
    return std::shared_ptr<ConnectionLimiter>(new ConnectionLimiter(total, perPeer));
}

ConnectionLimiter::ConnectionLimiter(std::size_t maxTotal, std::size_t maxPerPeer)
    : maxTotal_(maxTotal)
    , maxPerPeer_(maxPerPeer) {}

std::optional<ConnectionLimiter::Slot> ConnectionLimiter::admit(const ip::address& peer) {
    const ip::address key = peerKey(peer);
    std::size_t& fromPeer = perPeer_[key];
    if (total_ >= maxTotal_ || fromPeer >= maxPerPeer_) {
        if (fromPeer == 0)
            perPeer_.erase(key);
        return std::nullopt;
    }
    ++total_;
    ++fromPeer;
    return Slot(shared_from_this(), key);
}

void ConnectionLimiter::release(const ip::address& peer) {
    --total_;
    const auto it = perPeer_.find(peer);
    if (--it->second == 0)
        perPeer_.erase(it);
}

} // namespace kb::server
