/*
 * Loads an optional extra CA file once into certificates it owns, then adds them to each
 * connection's OpenSSL context along with a TLS 1.2 floor and a peer-name check. The certificates
 * live until the object is destroyed, so applyTo can run any number of times.
 */
#include "content/TlsContext.h"

#include "common/Error.h"

#include <cstdio>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace kb {

namespace {

std::string openSslReason() {
    // Takes the newest queued error and clears the whole queue, so no later OpenSSL call on this
    // thread finds it.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return "no certificate found";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

} // namespace

TlsContext::TlsContext(const std::optional<std::filesystem::path>& extraCaFile) {
    if (!extraCaFile)
        return;
    const auto fail = [&](const std::string& reason) {
        throw Error("Cannot load CA file \"" + extraCaFile->string() + "\". " + reason);
    };
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(extraCaFile->c_str(), "r"), &BIO_free);
    if (!in)
        fail(openSslReason());
    while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr))
        extraCas_.push_back(cert);
    // The end of the file also leaves an error behind; only a file without any certificate fails.
    const std::string reason = openSslReason();
    if (extraCas_.empty())
        fail(reason);
}

TlsContext::~TlsContext() {
    for (X509* cert : extraCas_)
        X509_free(cert);
}

std::shared_ptr<const TlsContext>
TlsContext::create(const std::optional<std::filesystem::path>& extraCaFile) {
    return std::make_shared<const TlsContext>(extraCaFile);
}

void TlsContext::applyTo(SSL_CTX* context, const std::string& peerName) const {
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (X509* cert : extraCas_)
        X509_STORE_add_cert(store, cert); // a certificate already there is no failure
    // Clears the queue, which may hold errors from adding certificates the store already had, so
    // later OpenSSL calls do not see them as their own.
    ERR_clear_error();
    if (peerName.empty())
        return;
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    // A peerName that parses as an IP address is matched as one; any other is matched as a DNS
    // host name.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, peerName.c_str()) != 1)
        X509_VERIFY_PARAM_set1_host(param, peerName.c_str(), peerName.size());
    ERR_clear_error();
}

} // namespace kb
