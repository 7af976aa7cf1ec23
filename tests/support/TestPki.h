#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kb::test {

// A server's certificate and key, both PEM text.
struct ServerIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
};

// A throw-away certificate authority made in memory for one test run: it issues server
// certificates for chosen host names and addresses, so TLS tests never depend on the
// machine's trust store.
class TestPki {
public:
    explicit TestPki(const std::string& caName = "Kestrin Test CA");
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    // Signed by this CA; dnsNames and ipAddresses go into the subject alternative names.
    ServerIdentity issueServer(const std::vector<std::string>& dnsNames,
                               const std::vector<std::string>& ipAddresses) const;
    const std::string& caCertificatePem() const { return caPem_; }
    // Writes the CA certificate as a PEM file (for a client's extra CA file).
    void writeCaFile(const std::filesystem::path& path) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string caPem_;
};

} // namespace kb::test
