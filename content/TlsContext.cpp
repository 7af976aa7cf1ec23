#include "content/TlsContext.h"

#include "common/Error.h"

#include <openssl/ssl.h>

namespace kb {

TlsContext::TlsContext(const std::optional<std::filesystem::path>& extraCaFile)
    : context_(boost::asio::ssl::context::tls_client) {
    SSL_CTX_set_min_proto_version(context_.native_handle(), TLS1_2_VERSION);
    context_.set_verify_mode(boost::asio::ssl::verify_peer);
    boost::system::error_code ec;
    // A machine without a system store can still reach a server whose CA was given.
    context_.set_default_verify_paths(ec);
    if (extraCaFile) {
        context_.load_verify_file(extraCaFile->string(), ec);
        if (ec)
            throw Error("Cannot load CA file \"" + extraCaFile->string() + "\". " + ec.message());
    }
}

std::shared_ptr<const TlsContext>
TlsContext::create(const std::optional<std::filesystem::path>& extraCaFile) {
    return std::make_shared<const TlsContext>(extraCaFile);
}

} // namespace kb
