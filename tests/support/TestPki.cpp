/*
 * Creates a throwaway certificate authority and server certificates for TLS tests, all in memory.
 * The constructor makes a P-256 key and a self-signed CA certificate and keeps both in Keys. Each
 * issueServer call makes a new key and signs its certificate with the CA key, returning both as
 * PEM. writeCaFile stores the CA certificate on disk. Every OpenSSL failure that is checked throws
 * a runtime_error.
 */
#include "tests/support/TestPki.h"

#include <fstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace kb::test {

namespace {

// Validity starts an hour in the past, so a fresh certificate is already valid when clocks differ
// slightly.
constexpr long kValidBeforeNowSeconds = 3600;
constexpr long kValidAfterNowSeconds = 7 * 24 * 3600;
constexpr int kSerialBytes = 8;
// X509 version numbers count from zero, so 2 means version 3, which certificate extensions need.
constexpr int kX509Version3 = 2;

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what);
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context names issuer and subject, so that values such as "hash" and "keyid:always" can be
// computed from their keys.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    X509_set_version(cert.get(), kX509Version3);
    unsigned char serial[kSerialBytes];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial number positive in its encoding.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kValidBeforeNowSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidAfterNowSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string certificatePem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    return bioText(bio.get());
}

std::string keyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return bioText(bio.get());
}

} // namespace

// caKey signs the CA itself and every issued certificate; caCert supplies the issuer name and the
// key identifier.
struct TestPki::Keys {
    KeyPtr caKey;
    CertPtr caCert;
};

TestPki::TestPki(const std::string& caName)
    : keys_(std::make_unique<Keys>()) {
    keys_->caKey = newKey();
    keys_->caCert = newCertificate(keys_->caKey.get(), caName);
    X509* ca = keys_->caCert.get();
    // Setting the issuer to its own subject makes the CA self-signed. Signing comes last so the
    // signature covers the extensions.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, keys_->caKey.get(), EVP_sha256()) > 0, "CA signature");
    caPem_ = certificatePem(ca);
}

TestPki::~TestPki() = default;

ServerIdentity TestPki::issueServer(const std::vector<std::string>& dnsNames,
                                    const std::vector<std::string>& ipAddresses) const {
    KeyPtr key = newKey();
    const std::string commonName = dnsNames.empty() ? "test server" : dnsNames.front();
    CertPtr cert = newCertificate(key.get(), commonName);
    X509* ca = keys_->caCert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
    std::string altNames;
    for (const auto& dns : dnsNames)
        altNames += (altNames.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const auto& ip : ipAddresses)
        altNames += (altNames.empty() ? "" : ",") + std::string("IP:") + ip;
    addExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
    // keyid:always takes the subject key identifier the constructor put on the CA.
    addExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always");
    // With no names at all, no alternative-name extension is added.
    if (!altNames.empty())
        addExtension(cert.get(), ca, NID_subject_alt_name, altNames);
    check(X509_sign(cert.get(), keys_->caKey.get(), EVP_sha256()) > 0, "server signature");
    return {certificatePem(cert.get()), keyPem(key.get())};
}

void TestPki::writeCaFile(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out << caPem_;
    // Checked after writing, so a failed open or write throws.
    check(out.good(), "writing the CA file");
}

} // namespace kb::test
