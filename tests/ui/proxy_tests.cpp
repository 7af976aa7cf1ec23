// The proxy setting: the rules for addresses and the proxy variables, the holder every client
// asks, the settings dialog, and the forward proxy the tests use to prove a route.
#include "UiTestSupport.h"

#include "tests/support/ForwardProxy.h"
#include "tests/support/LoopbackServer.h"
#include "ui/AppSettings.h"
#include "ui/MainWindow.h"
#include "ui/NetworkProxy.h"
#include "ui/ProxyRules.h"
#include "ui/SecretStore.h"
#include "ui/SettingsDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace kb;
using namespace kb::test;

namespace {

using Source = ProxyRules::Source;

ProxyRoute route(std::string address, std::string user = {}, std::string password = {}) {
    return {std::move(address), std::move(user), std::move(password)};
}

ProxyChoice choice(ProxyChoice::Mode mode, const char* address = "", const char* user = "",
                   const char* password = "") {
    return {mode, QString::fromUtf8(address), QString::fromUtf8(user), QString::fromUtf8(password)};
}

TEST(ProxyRules, AddressesReadAsTheLearnerOrAVariableWroteThem) {
    struct Case {
        const char* text;
        Source source;
        std::optional<ProxyRoute> route;
    };
    const Case cases[] = {
        {"socks5://127.0.0.1:1080", Source::Manual, route("socks5://127.0.0.1:1080")},
        {"  HTTP://Proxy.Example:3128/ ", Source::Manual, route("http://proxy.example:3128")},
        {"https://[::1]:8443", Source::Manual, route("https://[::1]:8443")},
        {"socks5h://gate:1080", Source::Manual, route("socks5h://gate:1080")},
        // The learner names scheme and port; nothing else belongs in the field.
        {"127.0.0.1:1080", Source::Manual, std::nullopt},
        {"http://proxy.example", Source::Manual, std::nullopt},
        {"http://user:pw@proxy.example:3128", Source::Manual, std::nullopt},
        {"ftp://proxy.example:21", Source::Manual, std::nullopt},
        {"socks4://proxy.example:1080", Source::Manual, std::nullopt},
        {"http://proxy.example:0", Source::Manual, std::nullopt},
        {"http://proxy.example:99999", Source::Manual, std::nullopt},
        {"http://proxy.example:3128/path", Source::Manual, std::nullopt},
        {"http://:3128", Source::Manual, std::nullopt},
        {"", Source::Manual, std::nullopt},
        // Variables as curl reads them: http without a scheme, its default ports, credentials.
        {"proxy.example:3128", Source::Variable, route("http://proxy.example:3128")},
        {"http://proxy.example", Source::Variable, route("http://proxy.example:1080")},
        {"https://proxy.example", Source::Variable, route("https://proxy.example:443")},
        {"http://us%40er:p%3Ass@proxy.example:8080", Source::Variable,
         route("http://proxy.example:8080", "us@er", "p:ss")},
        {"socks4://proxy.example:1080", Source::Variable, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProxyRules::parseAddress(QString::fromUtf8(c.text), c.source), c.route) << c.text;
}

TEST(ProxyRules, NoProxyNamesHostsSuffixesAddressesAndPorts) {
    struct Case {
        const char* noProxy;
        const char* url;
        bool bypassed;
    };
    const Case cases[] = {
        {"*", "https://anything.example/", true},
        {"", "https://anything.example/", false},
        {"example.com", "https://example.com/a", true},
        {"example.com", "https://www.EXAMPLE.com/a", true},
        {"example.com", "https://notexample.com/a", false},
        {".example.com", "https://example.com/", true},
        {".example.com", "https://a.b.example.com/", true},
        {"*.example.com", "https://a.example.com/", true},
        {"localhost, 127.0.0.1", "http://127.0.0.1:8080/", true},
        {"other.org,example.com", "http://example.com/", true},
        {"other.org example.com", "http://example.com/", true},
        {"127.0.0.1", "http://127.0.0.2/", false},
        {"10.0.0.0/8", "http://10.20.30.40/", true},
        {"10.0.0.0/8", "http://11.0.0.1/", false},
        // Names are not looked up to compare them with addresses.
        {"127.0.0.1", "http://localhost/", false},
        {"::1", "http://[::1]:8080/", true},
        {"[::1]:8080", "http://[::1]:8080/", true},
        {"[::1]:8080", "http://[::1]:9090/", false},
        {"example.com:8080", "http://example.com:8080/", true},
        {"example.com:8080", "http://example.com/", false},
        {"example.com:443", "https://example.com/", true},
        {"example.com:80", "https://example.com/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProxyRules::bypasses(QString::fromUtf8(c.noProxy), QUrl(QString::fromUtf8(c.url))),
                  c.bypassed)
            << c.noProxy << " / " << c.url;
}

TEST(ProxyRules, VariablesAreReadByTheAddressesScheme) {
    using Variables = std::map<std::string, std::string>;
    struct Case {
        Variables variables;
        const char* url;
        std::optional<ProxyRoute> route;
    };
    const Case cases[] = {
        {{}, "https://example.com/", std::nullopt},
        {{{"https_proxy", "http://p:1"}}, "https://example.com/", route("http://p:1")},
        {{{"HTTPS_PROXY", "http://p:2"}}, "https://example.com/", route("http://p:2")},
        {{{"https_proxy", "http://p:1"}, {"HTTPS_PROXY", "http://p:2"}},
         "https://example.com/",
         route("http://p:1")},
        {{{"http_proxy", "http://p:3"}}, "http://example.com/", route("http://p:3")},
        // HTTP_PROXY may come from a request's "Proxy:" header in a CGI program: never read.
        {{{"HTTP_PROXY", "http://p:4"}}, "http://example.com/", std::nullopt},
        {{{"http_proxy", "http://p:3"}}, "https://example.com/", std::nullopt},
        {{{"all_proxy", "socks5://p:5"}}, "https://example.com/", route("socks5://p:5")},
        {{{"ALL_PROXY", "socks5h://p:6"}}, "http://example.com/", route("socks5h://p:6")},
        {{{"https_proxy", "http://p:1"}, {"all_proxy", "socks5://p:5"}},
         "https://example.com/",
         route("http://p:1")},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "example.com"}},
         "https://www.example.com/",
         ProxyRoute{}},
        {{{"https_proxy", "http://p:1"}, {"NO_PROXY", "*"}}, "https://example.com/", ProxyRoute{}},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "other.org"}},
         "https://example.com/",
         route("http://p:1")},
        // A value that names no proxy leaves the choice to the desktop.
        {{{"https_proxy", "ftp://p:1"}}, "https://example.com/", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto route = ProxyRules::fromVariables(QUrl(QString::fromUtf8(c.url)), [&](const char* name) {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? QString() : QString::fromStdString(found->second);
        });
        EXPECT_EQ(route, c.route) << c.url << " with " << c.variables.size() << " variables";
    }
}

TEST(NetworkProxy, AChooserFollowsTheChoiceAtItsNextRequest) {
    const auto proxy = std::make_shared<NetworkProxy>(choice(ProxyChoice::Mode::Direct));
    const ProxyChooser chooser = NetworkProxy::chooser(proxy);
    const std::string url = "https://example.com/list.txt";
    EXPECT_EQ(chooser(url), ProxyRoute{});

    proxy->setChoice(choice(ProxyChoice::Mode::Manual, "socks5://127.0.0.1:1080", "learner", "secret"));
    EXPECT_EQ(chooser(url), (route("socks5://127.0.0.1:1080", "learner", "secret")));

    const ScopedVariables variables({{"https_proxy", "http://127.0.0.1:3128"}, {"no_proxy", "localhost"}});
    proxy->setChoice(choice(ProxyChoice::Mode::System));
    EXPECT_EQ(chooser(url), route("http://127.0.0.1:3128"));
    EXPECT_EQ(chooser("https://localhost:8443/"), ProxyRoute{});

    EXPECT_FALSE(NetworkProxy::chooser(nullptr)) << "no holder: no chooser, every request direct";
}

// A raw client of the forward proxy: one connection, every read bounded.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{ForwardProxy::kIdleSeconds, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    bool send(std::string_view bytes) {
        return m_connected && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads until `until` has come (or, when empty, until the peer closes).
    std::string read(std::string_view until = {}) {
        char data[4096];
        while (until.empty() || m_received.find(until) == std::string::npos) {
            const ssize_t n = ::recv(m_fd, data, sizeof data, 0);
            if (n <= 0)
                break;
            m_received.append(data, std::size_t(n));
        }
        return std::exchange(m_received, {});
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_received;
};

const std::string kAnswer = LoopbackServer::response("HTTP/1.1 200 OK", "lesson", {"Connection: close"});

TEST(ForwardProxy, RelaysAbsoluteFormRequestsAndTunnelsConnect) {
    LoopbackServer server(LoopbackServer::replyWith({kAnswer}));
    ForwardProxy proxy;
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());

    RawClient plain(proxy.port());
    ASSERT_TRUE(plain.send("GET " + server.url("/list.txt") + " HTTP/1.1\r\nHost: " + authority +
                           "\r\nProxy-Connection: keep-alive\r\n\r\n"));
    EXPECT_EQ(plain.read(), kAnswer);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].substr(0, server.requests()[0].find("\r\n")), "GET /list.txt HTTP/1.1");
    EXPECT_EQ(server.requests()[0].find("Proxy-Connection"), std::string::npos);

    RawClient tunnel(proxy.port());
    ASSERT_TRUE(tunnel.send("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    EXPECT_EQ(tunnel.read("\r\n\r\n"), "HTTP/1.1 200 Connection established\r\n\r\n");
    ASSERT_TRUE(tunnel.send("GET /page.html HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    EXPECT_EQ(tunnel.read(), kAnswer);

    EXPECT_EQ(proxy.requestLines(), (std::vector<std::string>{"GET " + server.url("/list.txt") + " HTTP/1.1",
                                                              "CONNECT " + authority + " HTTP/1.1"}));
}

TEST(ForwardProxy, AsksForCredentialsAndRefusesWhenTold) {
    LoopbackServer server(LoopbackServer::replyWith({kAnswer}));
    ForwardProxy proxy;
    proxy.requireCredentials("learner", "secret");
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const auto connect = [&](const std::string& extraHeader) {
        RawClient client(proxy.port());
        client.send("CONNECT " + authority + " HTTP/1.1\r\n" + extraHeader + "\r\n");
        const std::string answer = client.read("\r\n\r\n");
        return answer.substr(0, answer.find("\r\n"));
    };
    EXPECT_EQ(connect(""), "HTTP/1.1 407 Proxy Authentication Required");
    // "learner:wrong" and "learner:secret" in base64.
    EXPECT_EQ(connect("Proxy-Authorization: Basic bGVhcm5lcjp3cm9uZw==\r\n"),
              "HTTP/1.1 407 Proxy Authentication Required");
    EXPECT_EQ(connect("Proxy-Authorization: Basic bGVhcm5lcjpzZWNyZXQ=\r\n"),
              "HTTP/1.1 200 Connection established");
    proxy.refuseAll(true);
    EXPECT_EQ(connect("Proxy-Authorization: Basic bGVhcm5lcjpzZWNyZXQ=\r\n"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(proxy.requestLines().size(), 4u);
    // The server counts the tunnel's connection on its own thread, maybe after the answer.
    EXPECT_TRUE(waitFor([&] { return server.connectionCount() >= 1; }));
    EXPECT_EQ(server.connectionCount(), 1) << "only the allowed tunnel reached the server";
}

// The learner's files, every one of them, as one text.
QByteArray everyFileUnder(const QString& folder) {
    QByteArray all;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        all += fileBytes(files.next());
    return all;
}

TEST(SettingsDialog, AManualProxyKeepsModeAndAddressButNeverThePassword) {
    TestServices env;
    const QString password = QStringLiteral("pw-7f3kQ-only-in-memory");
    AppServices services = env.services();
    const std::shared_ptr<NetworkProxy> proxy = services.proxy;
    {
        MainWindow window(std::move(services));
        window.show();
        part<QAction>(window, "actionSettings").trigger();
        auto& dialog = part<SettingsDialog>(window, "settingsDialog");
        ASSERT_TRUE(dialog.isVisible());
        part<QTabWidget>(dialog, "settingsPages").setCurrentWidget(&part<QWidget>(dialog, "networkPage"));
        EXPECT_TRUE(part<QRadioButton>(dialog, "proxyDirect").isChecked());
        part<QRadioButton>(dialog, "proxyManual").click();
        auto& address = part<QLineEdit>(dialog, "proxyAddress");
        auto& message = part<QLabel>(dialog, "proxyMessage");
        QPushButton* ok = part<QDialogButtonBox>(dialog, "settingsButtons").button(QDialogButtonBox::Ok);
        part<QLineEdit>(dialog, "proxyUser").setText(QStringLiteral("learner"));
        part<QLineEdit>(dialog, "proxyPassword").setText(password);
        // Without a secret store the dialog says the password lasts this run only.
        EXPECT_EQ(part<QLabel>(dialog, "secretStoreNote").isVisible(), !SecretStore().available());

        for (const char* bad : {"127.0.0.1:1080", "ftp://127.0.0.1:21", "socks5://127.0.0.1"}) {
            address.setText(QString::fromUtf8(bad));
            ok->click();
            EXPECT_TRUE(dialog.isVisible()) << bad;
            EXPECT_TRUE(message.isVisible() && message.text().contains(QStringLiteral("socks5://")))
                << bad << ": " << message.text().toStdString();
        }
        EXPECT_EQ(proxy->choice().mode, ProxyChoice::Mode::Direct) << "nothing applies before OK";

        address.setText(QStringLiteral("socks5://127.0.0.1:1080"));
        ok->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(proxy->routeFor("https://example.com/"),
                  route("socks5://127.0.0.1:1080", "learner", password.toStdString()));
        EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    }
    const ProxyChoice kept = AppSettings(env.folders().config, env.folders().state).proxyChoice();
    EXPECT_EQ(kept.mode, ProxyChoice::Mode::Manual);
    EXPECT_EQ(kept.address, QStringLiteral("socks5://127.0.0.1:1080"));
    EXPECT_EQ(kept.user, QStringLiteral("learner"));
    const QByteArray files = everyFileUnder(env.userFolder.path());
    EXPECT_FALSE(files.isEmpty());
    EXPECT_FALSE(files.contains(password.toUtf8()));
    EXPECT_FALSE(files.contains(password.toUtf8().toBase64()));
}

} // namespace

// The course sources page: a server address or CA file that cannot be used keeps the dialog
// open and says why; what is kept is the server for the next start, and a folder shows at once.
TEST(SettingsDialog, CourseSourcesAreCheckedKeptAndAFolderShowsAtOnce) {
    TestServices env;
    const QString course = env.userFolder.filePath(QStringLiteral("course"));
    ASSERT_TRUE(QDir().mkpath(course));
    QFile index(course + QStringLiteral("/index.txt"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("0|1|Folder course\r\n");
    index.close();
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    part<QAction>(window, "actionSettings").trigger();
    auto& dialog = part<SettingsDialog>(window, "settingsDialog");
    auto& server = part<QLineEdit>(dialog, "serverAddress");
    auto& caFile = part<QLineEdit>(dialog, "serverCaFile");
    auto& message = part<QLabel>(dialog, "sourcesMessage");
    QPushButton* ok = part<QDialogButtonBox>(dialog, "settingsButtons").button(QDialogButtonBox::Ok);
    const struct {
        const char* server;
        QString caFile;
    } refused[] = {
        {"ftp://content.example.com", {}},
        {"https://content.example.com/?x=1", {}},
        {"https://content.example.com", env.userFolder.filePath(QStringLiteral("no-such.pem"))},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.server);
        server.setText(QLatin1String(row.server));
        caFile.setText(row.caFile);
        ok->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(message.isVisible());
    }
    server.setText(QStringLiteral("https://content.example.com/"));
    caFile.clear();
    part<QListWidget>(dialog, "courseFolders").addItem(course);
    ok->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(AppSettings::serverChoice(env.folders().config).base,
              QStringLiteral("https://content.example.com"));
    EXPECT_TRUE(waitFor([&] { return ui.findItem(QStringLiteral("Folder course")).isValid(); }))
        << "the folder's catalogue shows at once";
}
