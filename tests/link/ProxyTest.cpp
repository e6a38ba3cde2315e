/*
 * Runs TIPClientBase through real proxy daemons: tinyproxy for HTTP CONNECT with and without Basic
 * authentication, danted for SOCKS4 and SOCKS5, and microsocks for SOCKS5 with credentials. The
 * daemons are started once per suite on free loopback ports from config templates. Each case
 * points the client through one proxy at a compressing TFrameServer, or at a port nobody listens
 * on. It then either exchanges one frame each way, or checks that the failure came within the
 * connect timeout, logged exactly one error line without the password, and never reached the
 * server.
 */
#include "DebugLog.h"
#include "TFrameServer.h"
#include "TIPClientBase.h"

#include "ProcessGuard.h"
#include "TestEventLoop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace kmx;
using kmx::test::FreeLoopbackPort;
using kmx::test::ProcessGuard;
using kmx::test::WaitForPort;
using kmx::test::WaitUntil;

namespace {

// These credentials are shared by the proxy configs and the cases. The distinctive password lets a
// plain search of the log detect a leak.
constexpr char kUser[] = "alice";
constexpr char kPassword[] = "pw-Xq7-never-logged";

// The real proxies, started once for all tests of the suite on free loopback ports.
struct Proxies
{
    QTemporaryDir dir;
    ProcessGuard tinyproxy;     // HTTP CONNECT, no authentication
    ProcessGuard tinyproxyAuth; // HTTP CONNECT with Basic authentication
    ProcessGuard danted;        // SOCKS4 and SOCKS5, no authentication
    ProcessGuard microsocks;    // SOCKS5 with user and password
    quint16 tinyproxyPort = 0;
    quint16 tinyproxyAuthPort = 0;
    quint16 dantedPort = 0;
    quint16 microsocksPort = 0;
    QString error;

    // Reads a template from KMX_TEST_DATA, or the built-in data directory, under proxy/. It fills
    // in @PORT@ and @AUTH@ and writes the result into the suite's temporary directory. An
    // unreadable template sets the error text; a failed or short write only returns false.
    bool WriteConfig(const QString& templateName, const QString& target, quint16 port, const QString& auth)
    {
        QString data = QString::fromLocal8Bit(qgetenv("KMX_TEST_DATA"));
        if (data.isEmpty()) {
            data = QStringLiteral(KMX_LINK_TEST_DATA);
        }
        QFile in(data + QStringLiteral("/proxy/") + templateName);
        if (!in.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read ") + in.fileName();
            return false;
        }
        QByteArray text = in.readAll();
        text.replace("@PORT@", QByteArray::number(port)).replace("@AUTH@", auth.toUtf8());
        QFile out(dir.filePath(target));
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    }

    // Ports are chosen before the configs are written because each config carries its port;
    // microsocks takes its port and credentials as arguments instead. The && chain stops at the
    // first failure, and the final waits hold until every daemon is listening.
    bool Start()
    {
        tinyproxyPort = FreeLoopbackPort();
        tinyproxyAuthPort = FreeLoopbackPort();
        dantedPort = FreeLoopbackPort();
        microsocksPort = FreeLoopbackPort();
        // Filled into @AUTH@ for the second tinyproxy only; the first gets an empty string and so
        // requires no authentication.
        const QString basicAuth = QStringLiteral("BasicAuth %1 %2").arg(QLatin1String(kUser), QLatin1String(kPassword));
        return WriteConfig(QStringLiteral("tinyproxy.conf"), QStringLiteral("t.conf"), tinyproxyPort, QString()) &&
               WriteConfig(QStringLiteral("tinyproxy.conf"), QStringLiteral("ta.conf"), tinyproxyAuthPort, basicAuth) &&
               WriteConfig(QStringLiteral("danted.conf"), QStringLiteral("d.conf"), dantedPort, QString()) &&
               tinyproxy.Start(QStringLiteral("/usr/bin/tinyproxy"), {"-d", "-c", dir.filePath("t.conf")}, &error) &&
               tinyproxyAuth.Start(QStringLiteral("/usr/bin/tinyproxy"), {"-d", "-c", dir.filePath("ta.conf")},
                                   &error) &&
               danted.Start(QStringLiteral("/usr/sbin/danted"), {"-f", dir.filePath("d.conf")}, &error) &&
               microsocks.Start(
                   QStringLiteral("/usr/bin/microsocks"),
                   {"-i", "127.0.0.1", "-p", QString::number(microsocksPort), "-u", kUser, "-P", kPassword}, &error) &&
               WaitForPort(tinyproxyPort) && WaitForPort(tinyproxyAuthPort) && WaitForPort(dantedPort) &&
               WaitForPort(microsocksPort);
    }
};

enum class Proxy
{
    Tinyproxy,
    TinyproxyAuth,
    Danted,
    Microsocks,
};

// targetListening false leaves the target port unbound so the proxy's onward connect fails;
// connects is the expected result of SetActive(true).
struct ProxyCase
{
    const char* name;
    Proxy proxy;
    int firewallType;
    const char* user;
    const char* password;
    const char* remoteHost;
    bool targetListening;
    bool connects;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ProxyCase& c, std::ostream* out)
{
    *out << c.name;
}

// Failures cover wrong or missing credentials and an unreachable target for each protocol. The
// SOCKS4 cases also send a user id and a host name instead of an address.
const ProxyCase kCases[] = {
    {"HttpTunnel", Proxy::Tinyproxy, fwTunnel, "", "", "127.0.0.1", true, true},
    {"HttpTunnelBasicAuth", Proxy::TinyproxyAuth, fwTunnel, kUser, kPassword, "127.0.0.1", true, true},
    {"HttpTunnelWrongPassword", Proxy::TinyproxyAuth, fwTunnel, kUser, "wrong-pw-Zk2", "127.0.0.1", true, false},
    {"HttpTunnelNoCredentials", Proxy::TinyproxyAuth, fwTunnel, "", "", "127.0.0.1", true, false},
    {"HttpTunnelTargetDown", Proxy::Tinyproxy, fwTunnel, "", "", "127.0.0.1", false, false},
    {"Socks4", Proxy::Danted, fwSOCKS4, "trader", "", "127.0.0.1", true, true},
    {"Socks4HostName", Proxy::Danted, fwSOCKS4, "", "", "localhost", true, true},
    {"Socks4TargetDown", Proxy::Danted, fwSOCKS4, "", "", "127.0.0.1", false, false},
    {"Socks5", Proxy::Danted, fwSOCKS5, "", "", "127.0.0.1", true, true},
    {"Socks5Password", Proxy::Microsocks, fwSOCKS5, kUser, kPassword, "127.0.0.1", true, true},
    {"Socks5WrongPassword", Proxy::Microsocks, fwSOCKS5, kUser, "wrong-pw-Zk2", "127.0.0.1", true, false},
    {"Socks5TargetDown", Proxy::Danted, fwSOCKS5, "", "", "127.0.0.1", false, false},
};

class ProxyTest : public ::testing::TestWithParam<ProxyCase>
{
protected:
    // A failed start does not abort here. It is kept in started, and every test's SetUp reports it
    // together with the collected error.
    static void SetUpTestSuite()
    {
        proxies = std::make_unique<Proxies>();
        started = proxies->Start();
    }
    static void TearDownTestSuite() { proxies.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(started) << proxies->error.toStdString();
        ASSERT_TRUE(logDir.isValid());
        // Each test logs to a file in its own temporary directory, so Log reads only that test's
        // lines.
        SetLogFileName(logDir.filePath(QStringLiteral("link.log")).toStdString());
    }
    void TearDown() override { SetLogFileName(""); }

    quint16 PortOf(Proxy proxy) const
    {
        switch (proxy) {
        case Proxy::Tinyproxy:
            return proxies->tinyproxyPort;
        case Proxy::TinyproxyAuth:
            return proxies->tinyproxyAuthPort;
        case Proxy::Danted:
            return proxies->dantedPort;
        case Proxy::Microsocks:
            return proxies->microsocksPort;
        }
        // Reached only for a value outside the enumerators.
        return 0;
    }

    std::string Log() const
    {
        QFile file(logDir.filePath(QStringLiteral("link.log")));
        // A missing log file reads as empty, which counts as no lines.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    static inline std::unique_ptr<Proxies> proxies;
    static inline bool started = false;
    QTemporaryDir logDir;
};

} // namespace

TEST_P(ProxyTest, ConnectsThroughTheProxyOrFailsWithinTheBound)
{
    const ProxyCase& c = GetParam();
    TFrameServer server;
    // Client and server both compress, so the frames exercise framing and zlib through the tunnel.
    server.Compress = true;
    std::vector<std::string> received;
    std::vector<int> connections;
    server.OnClientConnected = [&](int id) { connections.push_back(id); };
    server.OnFrame = [&](int, const char* data, size_t size) { received.emplace_back(data, size); };
    // When the target is not listening, this port stays unbound and the proxy cannot reach it.
    quint16 targetPort = FreeLoopbackPort();
    if (c.targetListening) {
        // Port 0 lets the system choose, and the real port is read back afterwards.
        ASSERT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0));
        targetPort = server.Port();
    }

    TIPClientBase client;
    client.RemoteHost = QString::fromLatin1(c.remoteHost);
    client.RemotePort = targetPort;
    client.FirewallType = c.firewallType;
    client.FirewallHost = QStringLiteral("127.0.0.1");
    client.FirewallPort = PortOf(c.proxy);
    client.FirewallUser = QString::fromLatin1(c.user);
    client.FirewallPassword = QString::fromLatin1(c.password);
    client.Compress = true;
    std::vector<std::string> delivered;
    client.OnClientRecvData = [&](TIPClientBase&, const QString&, int, const char* data, size_t size) {
        delivered.emplace_back(data, size);
    };

    // SetActive(true) returns with the outcome already decided, so its duration is the time spent
    // connecting.
    QElapsedTimer timer;
    timer.start();
    client.SetActive(true);
    const qint64 elapsed = timer.elapsed();
    ASSERT_EQ(client.GetConnected(), c.connects);
    const std::string log = Log();
    if (c.connects) {
        // A successful connect writes nothing to the log.
        EXPECT_TRUE(log.empty()) << log;
        // The server's accept callback must fire before connections[0] can be used to reply.
        ASSERT_TRUE(WaitUntil([&] { return connections.size() == 1; }));
        client.SendFrame(QByteArray("through the proxy"));
        server.SendFrame(connections[0], QByteArray("and back"));
        ASSERT_TRUE(WaitUntil([&] { return received.size() == 1 && delivered.size() == 1; }));
        EXPECT_EQ(received[0], "through the proxy");
        EXPECT_EQ(delivered[0], "and back");
    } else {
        // Allows 500 ms over the client's connect timeout for scheduling and teardown.
        EXPECT_LE(elapsed, TIPClientBase::kConnectTimeoutMs + 500);
        EXPECT_FALSE(client.Active());
        // A refusal is one log line with its reason, and the password is never in it.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("!!Error: "), std::string::npos) << log;
        EXPECT_EQ(log.find(kPassword), std::string::npos);
        EXPECT_EQ(log.find("wrong-pw"), std::string::npos);
        // Rejected credentials must not leave a connection open on the server.
        EXPECT_TRUE(connections.empty());
    }
}

// Each instance is named after its case, which gtest requires to be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Proxies,
                         ProxyTest,
                         ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProxyCase>& info) { return info.param.name; });
