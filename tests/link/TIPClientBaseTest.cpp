/*
 * Tests TIPClientBase and TIPClientX against a TFrameServer on loopback, with each test logging to
 * a file in its own temporary directory so exact log lines can be checked. The fixture starts the
 * server in SetUp and records connection ids and the bodies the server receives. Aim points a
 * client at that server and records the bodies the client delivers. Tests send frames in either
 * direction, or write raw bytes with SendRaw to split or damage frames, and pump the event loop
 * until the expected records appear. The last test uses plain POSIX sockets to build a listener
 * whose connects never complete.
 */
#include "TIPClientBase.h"
#include "DebugLog.h"
#include "FrameCodec.h"
#include "TFrameServer.h"
#include "TIPClientX.h"

#include "TestEventLoop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace kmx;
using kmx::test::RunEventsFor;
using kmx::test::WaitUntil;

namespace {

// A frame server on 127.0.0.1 that records what it receives, and a log file of the test's own.
class LinkTest : public ::testing::Test
{
protected:
    // Callbacks are installed before Listen so the first connection is not missed. A fatal
    // assertion here ends the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(logDir.isValid());
        SetLogFileName(logDir.filePath(QStringLiteral("link.log")).toStdString());
        server.OnClientConnected = [this](int id) { connected.push_back(id); };
        server.OnFrame = [this](int id, const char* data, size_t size) { received.emplace_back(data, size); };
        ASSERT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0));
    }
    void TearDown() override { SetLogFileName(""); }

    // Aim also replaces OnClientRecvData, so a test that needs its own receive handler must set it
    // after calling Aim.
    void Aim(TIPClientBase& client)
    {
        client.RemoteHost = QStringLiteral("127.0.0.1");
        client.RemotePort = server.Port();
        client.OnClientRecvData = [this](TIPClientBase&, const QString&, int, const char* data, size_t size) {
            delivered.emplace_back(data, size);
        };
    }

    // Returns the non-empty lines of the log, or no lines when the file was never created, which
    // lets tests assert that nothing was logged.
    std::vector<std::string> LogLines() const
    {
        QFile file(logDir.filePath(QStringLiteral("link.log")));
        std::vector<std::string> lines;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    lines.push_back(line.toStdString());
                }
            }
        }
        return lines;
    }

    QTemporaryDir logDir;
    TFrameServer server;
    std::vector<int> connected;
    std::vector<std::string> received;
    std::vector<std::string> delivered;
};

// Runs the round-trip test once with Compress off and once with it on, through the two
// instantiations below.
class LinkCompressTest : public LinkTest, public ::testing::WithParamInterface<bool>
{};

} // namespace

TEST_P(LinkCompressTest, FramesTravelWholeBothWays)
{
    server.Compress = GetParam();
    TIPClientBase client;
    Aim(client);
    client.Compress = GetParam();
    int onConnected = 0;
    client.OnConnected = [&](TIPClientBase&, const QString& host, int port) {
        EXPECT_EQ(host, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(port, server.Port());
        ++onConnected;
    };
    client.SetActive(true);
    ASSERT_TRUE(client.GetConnected());
    EXPECT_TRUE(client.Active());
    // Once from the socket's notification, once when the wait ends.
    EXPECT_EQ(onConnected, 2);
    // A second SetActive(true) on a live link must neither reconnect nor call OnConnected again.
    client.SetActive(true);
    EXPECT_EQ(onConnected, 2);
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }));

    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // i*7 % 251 spreads byte values 0 to 250 across the buffer, zero bytes included, so a
        // codec that stops at NUL or reorders bytes would be caught.
        big[i] = static_cast<char>(i * 7 % 251);
    }
    // The cases are a short text, an empty body, a large binary body, and a body holding NUL and
    // "Send", the start of the terminator, which must not end the frame early.
    const std::vector<std::string> payloads = {"hello", "", big, std::string("\0\x01Send", 6)};
    for (const auto& p : payloads) {
        EXPECT_TRUE(client.SendFrame(p.data(), p.size()));
        EXPECT_TRUE(server.SendFrame(connected[0], p.data(), p.size()));
    }
    ASSERT_TRUE(WaitUntil([&] { return received.size() == payloads.size() && delivered.size() == payloads.size(); }));
    EXPECT_EQ(received, payloads);
    EXPECT_EQ(delivered, payloads);
    // A clean round trip writes nothing to the log.
    EXPECT_TRUE(LogLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Plain, LinkCompressTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Compressed, LinkCompressTest, ::testing::Values(true));

TEST_F(LinkTest, CompressedFrameOnTheWireIsLengthZlibTerminator)
{
    TIPClientBase client;
    Aim(client);
    client.Compress = true;
    client.SetActive(true);
    ASSERT_TRUE(client.GetConnected());
    const std::string payload(5000, 'a');
    client.SendFrame(payload.data(), payload.size());
    client.SendFrame("", 0);
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 2; }));
    // The server does not decompress here, so it sees the bodies as sent.
    ASSERT_GT(received[0].size(), 4u);
    // The first four bytes hold the uncompressed size, followed by the zlib data. 5000 is 0x1388,
    // stored little-endian as 88 13 00 00.
    EXPECT_EQ(received[0].substr(0, 4), std::string("\x88\x13\0\0", 4));
    std::string back;
    EXPECT_TRUE(DecodeFrameBody(received[0].data(), received[0].size(), true, back));
    EXPECT_EQ(back, payload);
    // An empty payload travels as an empty body even with compression on.
    EXPECT_EQ(received[1], "");

    // The keep-alive is never compressed.
    client.AutoReconnect = true;
    client.SetKeepAliveInterval(20);
    client.SetActive(false);
    client.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received[2], "\r");
}

TEST_F(LinkTest, FrameInSeveralReadsIsDeliveredOnceWhole)
{
    TIPClientBase client;
    Aim(client);
    client.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }));
    // The terminator is itself split across three reads ("Send", "O", "K"), and the last read
    // carries the end of one frame plus a whole second frame. Each body must come out exactly
    // once.
    for (const char* piece : {"abc", "defSend", "O", "KghiSendOK"}) {
        server.SendRaw(connected[0], QByteArray(piece));
        RunEventsFor(20);
    }
    EXPECT_EQ(delivered, (std::vector<std::string>{"abcdef", "ghi"}));
}

TEST_F(LinkTest, UndecodableFrameIsDroppedWithOneLineAndTheNextArrives)
{
    TIPClientBase client;
    Aim(client);
    client.Compress = true;
    client.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }));
    std::string good;
    ASSERT_TRUE(BuildFrame("next", 4, true, good));
    // With Compress on, the client inflates each body; this one fails to inflate, so it is dropped
    // and logged. Its terminator is left two bytes short so that the next write completes it.
    server.SendRaw(connected[0], QByteArray("not zlib at allSend"));
    RunEventsFor(20);
    // "OK" ends the broken frame, and the rest is a whole compressed frame from BuildFrame, which
    // must still be decoded.
    server.SendRaw(connected[0], QByteArray("OK") + QByteArray::fromStdString(good));
    ASSERT_TRUE(WaitUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered, (std::vector<std::string>{"next"}));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // Exactly one log line is written, for the drop, and none for the good frame.
    EXPECT_NE(lines[0].find("dropped"), std::string::npos);
}

TEST_F(LinkTest, HandlerMayWaitForLaterFramesOfTheSameLink)
{
    // A request sent from inside a frame handler waits for its reply while the event loop runs.
    TIPClientBase client;
    Aim(client);
    bool sawReplyInsideWait = false;
    client.OnClientRecvData = [&](TIPClientBase& sender, const QString&, int, const char* data, size_t size) {
        delivered.emplace_back(data, size);
        if (delivered.back() == "push") {
            sender.SendFrame(QByteArray("request"));
            // WaitUntil runs the event loop re-entrantly inside the handler, so the reply must be
            // cut and delivered while the outer delivery is still on the stack.
            sawReplyInsideWait = WaitUntil([&] { return delivered.size() >= 2; }, 3000);
        }
    };
    server.OnFrame = [&](int id, const char* data, size_t size) {
        if (std::string(data, size) == "request") {
            server.SendFrame(id, QByteArray("reply"));
        }
    };
    client.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }));
    server.SendFrame(connected[0], QByteArray("push"));
    ASSERT_TRUE(WaitUntil([&] { return sawReplyInsideWait; }, 4000));
    EXPECT_EQ(delivered, (std::vector<std::string>{"push", "reply"}));
}

TEST_F(LinkTest, ClientXSplitsTheHeaderAndSurvivesAThrowingHandler)
{
    TIPClientX client;
    Aim(client);
    std::vector<std::pair<int, std::string>> messages;
    client.OnClientRecvDataX = [&](TIPClientX&, const QString&, int, uint16_t type, const char* data, size_t size) {
        messages.emplace_back(type, std::string(data, size));
        if (type == 0xBEEF) {
            throw std::runtime_error("boom");
        }
    };
    client.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }));
    // The expected result shows a five-byte header: a two-byte little-endian type followed by
    // three bytes that are not passed on. So the four-byte frame yields nothing, "\x91\x01xyz"
    // yields type 401 with an empty body, and the last frame yields 401 with "data".
    const std::vector<std::string> frames = {std::string("\x91\x01\0\0", 4), std::string("\x91\x01xyz", 5),
                                             std::string("\xEF\xBE...", 5), std::string("\x91\x01...data", 9)};
    for (const auto& f : frames) {
        server.SendFrame(connected[0], f.data(), f.size());
    }
    ASSERT_TRUE(WaitUntil([&] { return messages.size() == 3; }));
    // Extra event time lets any unexpected message, such as one from the four-byte frame, show up
    // before the check.
    RunEventsFor(20);
    const std::vector<std::pair<int, std::string>> expected = {{401, ""}, {0xBEEF, ""}, {401, "data"}};
    EXPECT_EQ(messages, expected);
    // The handler's exception is caught and logged once, and later frames are still delivered.
    EXPECT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines().at(0).find(";TIPClientX.DoClientRevData Failed boom"), std::string::npos);
}

TEST_F(LinkTest, SocketErrorsAreLoggedExceptNotConnected)
{
    // kErrNotConnected is the one code that LogSocketError leaves out of the log.
    TIPClientBase::LogSocketError(TIPClientBase::kErrNotConnected, QStringLiteral("Socket is not connected"));
    EXPECT_TRUE(LogLines().empty());
    TIPClientBase::LogSocketError(10054, QStringLiteral("Connection reset"));
    ASSERT_EQ(LogLines().size(), 1u);
    // The line puts the code and the message together with no separator between them.
    EXPECT_NE(LogLines()[0].find(";!!Error: 10054Connection reset"), std::string::npos);

    // A refused connect fails at once with one line, and sending on it is a logged failure.
    const quint16 closedPort = server.Port();
    server.Close();
    TIPClientBase client;
    client.RemoteHost = QStringLiteral("127.0.0.1");
    client.RemotePort = closedPort;
    QElapsedTimer timer;
    timer.start();
    client.SetActive(true);
    // A refused connect reports at once instead of waiting out the connect time-out.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(client.GetConnected());
    EXPECT_FALSE(client.Active());
    EXPECT_FALSE(client.SendFrame("x", 1));
    // A port that does not fit 16 bits is refused rather than wrapped to another port.
    client.RemotePort = 65536 + closedPort;
    client.SetActive(true);
    EXPECT_FALSE(client.GetConnected());
    const auto lines = LogLines();
    // The four lines in order: the reset logged above, the refused connect, the failed send, and
    // the invalid port.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find(";!!Error: 10061"), std::string::npos);
    EXPECT_NE(lines[2].find(";Send Data failed"), std::string::npos);
    EXPECT_NE(lines[3].find(";!!Error: 10049Invalid port"), std::string::npos);
}

TEST_F(LinkTest, PeerClosingMidFrameThenReconnectLosesNoLaterFrame)
{
    TIPClientBase client;
    Aim(client);
    client.AutoReconnect = true;
    client.SetKeepAliveInterval(50);
    int disconnects = 0;
    client.OnDisconnected = [&](TIPClientBase&, const QString&, int) { ++disconnects; };
    client.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }));
    // While connected the timer sends keep-alives: a frame whose body is CR.
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0], "\r");

    // "one" is complete; "partial fr" has no terminator and must be discarded with the connection,
    // not put in front of the next frame.
    server.SendRaw(connected[0], QByteArray("oneSendOKpartial fr"));
    RunEventsFor(20);
    server.CloseConnection(connected[0]);
    ASSERT_TRUE(WaitUntil([&] { return disconnects == 1; }));
    // With AutoReconnect, a drop started by the peer leaves the client Active.
    EXPECT_TRUE(client.Active());
    // The keep-alive timer reconnects; the partial frame of the old connection is gone.
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 2 && client.GetConnected(); }));
    server.SendFrame(connected[1], QByteArray("two"));
    server.SendFrame(connected[1], QByteArray("three"));
    ASSERT_TRUE(WaitUntil([&] { return delivered.size() == 3; }));
    // "two" arrives whole, which shows the leftover "partial fr" was cleared.
    EXPECT_EQ(delivered, (std::vector<std::string>{"one", "two", "three"}));

    // A requested disconnect ends Active even while the link is down: no further reconnects.
    server.CloseConnection(connected[1]);
    ASSERT_TRUE(WaitUntil([&] { return disconnects == 2; }));
    client.SetActive(false);
    EXPECT_FALSE(client.Active());
    // 200 ms covers four keep-alive intervals of 50 ms, so any reconnect attempt would show up as
    // a third connection.
    RunEventsFor(200);
    EXPECT_EQ(connected.size(), 2u);
    EXPECT_FALSE(client.GetConnected());
}

TEST_F(LinkTest, RequestedDisconnectClosesAndReconnectWorks)
{
    TIPClientBase client;
    Aim(client);
    client.SetActive(true);
    ASSERT_TRUE(client.GetConnected());
    // A frame sent just before SetActive(false) still reaches the server.
    client.SendFrame(QByteArray("bye"));
    client.SetActive(false);
    EXPECT_FALSE(client.GetConnected());
    EXPECT_FALSE(client.Active());
    ASSERT_TRUE(WaitUntil([&] { return server.Connections().empty(); }));
    EXPECT_EQ(received, (std::vector<std::string>{"bye"}));
    client.SetActive(true);
    // Reconnecting after a requested disconnect completes inside SetActive.
    EXPECT_TRUE(client.GetConnected());
}

TEST_F(LinkTest, PeerThatNeverAnswersTimesOutAfterFiveSeconds)
{
    // A listener whose accept queue is full: the kernel drops further connection attempts, so the
    // connect neither succeeds nor fails.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Backlog 0 plus the filler connects below leave the accept queue full; the listener never
    // calls accept.
    ASSERT_EQ(::listen(listener, 0), 0);
    // bind used port 0, so the system chose the port, and getsockname reads the chosen port back
    // into addr.
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // Each filler is non-blocking so its connect returns at once instead of hanging on the
        // full queue.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    // Gives the kernel time to settle the filler connects before the client tries.
    RunEventsFor(100);

    TIPClientBase client;
    client.RemoteHost = QStringLiteral("127.0.0.1");
    client.RemotePort = ntohs(addr.sin_port);
    int onConnected = 0;
    client.OnConnected = [&](TIPClientBase&, const QString&, int) { ++onConnected; };
    QElapsedTimer timer;
    timer.start();
    // SetActive blocks for the whole connect time-out, so the elapsed time must land between
    // kConnectTimeoutMs and 1.5 s beyond it.
    client.SetActive(true);
    const qint64 elapsed = timer.elapsed();
    EXPECT_GE(elapsed, TIPClientBase::kConnectTimeoutMs);
    EXPECT_LT(elapsed, TIPClientBase::kConnectTimeoutMs + 1500);
    EXPECT_FALSE(client.GetConnected());
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(onConnected, 0);
    for (int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}
