// TLS against nginx on 127.0.0.1 with certificates made for the test: the peer's certificate and the host
// name are both checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorvek/http/client.hpp"
#include "zorvek/testing/child_process.hpp"
#include "zorvek/testing/temp_folder.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::http {
namespace {

using zorvek::testing::NginxServer;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

// The name is under the reserved .test domain, so it reaches the server only through the resolve
// pin.
constexpr const char* kHost = "updates.zorvek.test";

// Runs the openssl tool with the given arguments and fails with its error output if it exits with
// a nonzero code.
void run_openssl(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"openssl"};
    command.insert(command.end(), args.begin(), args.end());
    const auto result = zorvek::testing::run_process(command);
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

// A certificate authority and a server certificate for kHost that it signed, made with the openssl tool.
struct TestCertificates {
    explicit TestCertificates(const TempFolder& folder) : dir(folder.path()) {
        const std::string ca_key = (dir / "ca.key").string();
        const std::string server_csr = (dir / "server.csr").string();
        const std::string extensions = (dir / "server.ext").string();
        // The name goes into subjectAltName because host name checks match against that extension.
        write_file(extensions, std::string("subjectAltName=DNS:") + kHost + "\n");
        // Three steps: make a self-signed authority, make the server key and signing request, then
        // sign that request with the authority, adding the name extension. The certificates are
        // valid for two days.
        run_openssl({"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                     "-keyout", ca_key, "-out", ca.string(), "-days", "2", "-subj", "/CN=Zorvek Test CA"});
        run_openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                     key.string(), "-out", server_csr, "-subj", std::string("/CN=") + kHost});
        run_openssl({"x509", "-req", "-in", server_csr, "-CA", ca.string(), "-CAkey", ca_key, "-CAcreateserial",
                     "-out", certificate.string(), "-days", "2", "-extfile", extensions});
    }
    // `dir` is declared before the paths because members are initialised in declaration order, and
    // the paths below are built from `dir`.
    std::filesystem::path dir;
    std::filesystem::path ca = dir / "ca.pem";
    std::filesystem::path key = dir / "server.key";
    std::filesystem::path certificate = dir / "server.pem";
};

TEST(HttpClientTls, PeerAndHostAreVerified) {
    TempFolder root;
    write_file(root / "hello.txt", "over tls");
    TempFolder certificate_folder;
    const TestCertificates certificates(certificate_folder);
    const NginxServer server(root.path(), zorvek::testing::TlsFiles{certificates.certificate, certificates.key});
    const std::string by_name = "https://" + std::string(kHost) + ":" + std::to_string(server.port()) + "/hello.txt";
    // Every case uses the same pin, so by_name always reaches this server on 127.0.0.1.
    const ResolvePin pin{kHost, server.port(), {"127.0.0.1"}};

    const struct {
        const char* what;
        std::string url;
        bool trust_test_ca;
        bool succeeds;
    } cases[] = {
        {"trusted certificate for the requested name", by_name, true, true},
        {"certificate from an authority the system store does not know", by_name, false, false},
        {"trusted certificate for another name", server.url("hello.txt"), true, false},
    };
    for (const auto& c : cases) {
        ClientOptions options;
        options.resolve = {pin};
        if (c.trust_test_ca) {
            // Without ca_bundle the client uses the system store, which does not know the test
            // authority.
            options.ca_bundle = certificates.ca;
        }
        const auto got = Client::create(options).value().send(Request::get(c.url));
        if (c.succeeds) {
            ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
            EXPECT_EQ(got->body, "over tls") << c.what;
        } else {
            ASSERT_FALSE(got.ok()) << c.what;
            // TLS failures happen during the handshake, before any request is written, so they
            // count as NotConnected with nothing sent.
            EXPECT_EQ(got.error().kind, FailureKind::NotConnected) << c.what << ": " << got.error().message;
            EXPECT_FALSE(got.error().request_sent) << c.what;
        }
    }
    // Only the trusted exchange reached nginx.
    EXPECT_EQ(server.wait_for_access_log(1).size(), 1u);
}

}  // namespace
}  // namespace zorvek::http
