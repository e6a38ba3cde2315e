/*
 * Exercises TFrameServer over loopback, with raw QTcpSocket peers and TIPClientBase clients, and
 * checks what its callbacks report. In these tests frames end with the bytes "SendOK": the server
 * cuts incoming bytes at that marker separately for each connection, and it appends the marker to
 * every frame it sends. Connection ids arrive through OnClientConnected and are then passed to
 * SendFrame, CloseConnection, IsOpen and PeerAddress. Callbacks are set before any peer connects,
 * so no event is missed. Every check pumps the Qt event loop with WaitUntil or RunEventsFor,
 * because all socket work happens there.
 */
#include "TFrameServer.h"
#include "TIPClientBase.h"

#include "TestEventLoop.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kmx;
using kmx::test::WaitUntil;

TEST(TFrameServer, ListensOnAFreePortAndRejectsBadAddresses)
{
    TFrameServer server;
    QString error;
    // An unparseable host fails without throwing and fills the error text; port 0 then lets the
    // system pick a free port, which Port() reports.
    EXPECT_FALSE(server.Listen(QStringLiteral("not-an-address"), 0, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0, &error));
    EXPECT_NE(server.Port(), 0);
    TFrameServer second;
    error.clear();
    // A second server asking for a port that is already taken must fail and say why.
    EXPECT_FALSE(second.Listen(QStringLiteral("127.0.0.1"), server.Port(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TFrameServer, KeepsEachConnectionsFramesApartAndClosesOnRequest)
{
    TFrameServer server;
    ASSERT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0));
    std::vector<int> connected;
    std::vector<int> disconnected;
    std::map<int, std::vector<std::string>> frames;
    server.OnClientConnected = [&](int id) { connected.push_back(id); };
    server.OnClientDisconnected = [&](int id) { disconnected.push_back(id); };
    server.OnFrame = [&](int id, const char* data, size_t size) { frames[id].emplace_back(data, size); };

    // Two raw peers interleave halves of frames: each connection has its own cutter.
    QTcpSocket a;
    QTcpSocket b;
    a.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }));
    b.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 2; }));
    EXPECT_NE(connected[0], connected[1]);
    EXPECT_EQ(server.PeerAddress(connected[0]).toString(), QStringLiteral("127.0.0.1"));
    // Trace: peer a sends "alpha Se" then "taSendOK", and peer b sends "ndOK beta" then "SendOK".
    // A single shared buffer would read "alpha SendOK beta..." and cut after "alpha ". Separate
    // buffers give "alpha Seta" and "ndOK beta".
    a.write("alpha Se");
    a.flush();
    kmx::test::RunEventsFor(20);
    b.write("ndOK beta");
    b.flush();
    kmx::test::RunEventsFor(20);
    a.write("taSendOK");
    b.write("SendOK");
    ASSERT_TRUE(WaitUntil([&] { return frames[connected[0]].size() == 1 && frames[connected[1]].size() == 1; }));
    EXPECT_EQ(frames[connected[0]][0], "alpha Seta");
    EXPECT_EQ(frames[connected[1]][0], "ndOK beta");

    // Frames written just before a close still go out; the peer sees the close afterwards.
    server.SendFrame(connected[0], QByteArray("last words"));
    server.CloseConnection(connected[0]);
    // OnClientDisconnected runs inside CloseConnection itself, so this check needs no wait.
    EXPECT_EQ(disconnected, std::vector<int>{connected[0]});
    EXPECT_FALSE(server.IsOpen(connected[0]));
    EXPECT_FALSE(server.SendFrame(connected[0], QByteArray("too late")));
    ASSERT_TRUE(WaitUntil([&] { return a.state() == QAbstractSocket::UnconnectedState; }));
    // The frame queued before the close arrives with its "SendOK" terminator, and only then does
    // the connection close.
    EXPECT_EQ(a.readAll(), QByteArray("last wordsSendOK"));

    // A peer that goes away is reported once, and its id is not reused.
    b.abort();
    ASSERT_TRUE(WaitUntil([&] { return disconnected.size() == 2; }));
    EXPECT_EQ(disconnected[1], connected[1]);
    EXPECT_TRUE(server.Connections().empty());
    QTcpSocket c;
    c.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 3; }));
    // Ids only grow: the third id is above the second even though both earlier connections are
    // gone.
    EXPECT_GT(connected[2], connected[1]);
}

TEST(TFrameServer, HandlerMayCloseItsConnectionWhileFramesAreQueued)
{
    TFrameServer server;
    ASSERT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0));
    std::vector<std::string> frames;
    server.OnFrame = [&](int id, const char* data, size_t size) {
        frames.emplace_back(data, size);
        server.CloseConnection(id);
    };
    TIPClientBase client;
    client.RemoteHost = QStringLiteral("127.0.0.1");
    client.RemotePort = server.Port();
    bool clientSawClose = false;
    client.OnDisconnected = [&](TIPClientBase&, const QString&, int) { clientSawClose = true; };
    client.SetActive(true);
    ASSERT_TRUE(client.GetConnected());
    // Both frames arrive in one read; the second is not handed out after the close.
    client.SendRawBytes("oneSendOKtwoSendOK", 18);
    ASSERT_TRUE(WaitUntil([&] { return clientSawClose; }));
    // Only "one" reaches the handler, because the CloseConnection called from inside OnFrame stops
    // the cutter before "two".
    EXPECT_EQ(frames, std::vector<std::string>{"one"});
}

TEST(TFrameServer, APeerThatStopsReadingIsCutOffInsteadOfGrowingTheServer)
{
    TFrameServer server;
    server.MaxPendingWrite = 1024 * 1024;
    ASSERT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0));
    std::vector<TFrameServer::ConnectionId> connected;
    std::vector<TFrameServer::ConnectionId> gone;
    server.OnClientConnected = [&](TFrameServer::ConnectionId id) { connected.push_back(id); };
    server.OnClientDisconnected = [&](TFrameServer::ConnectionId id) { gone.push_back(id); };

    QTcpSocket silent; // connects and never reads
    // A one-byte read buffer keeps Qt from draining the socket. The kernel buffers therefore fill,
    // and the server's unsent bytes pile up until they pass MaxPendingWrite, 1 MB here.
    silent.setReadBufferSize(1);
    silent.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    TIPClientBase reader; // reads everything
    reader.RemoteHost = QStringLiteral("127.0.0.1");
    reader.RemotePort = server.Port();
    size_t frames = 0;
    reader.OnClientRecvData = [&](TIPClientBase&, const QString&, int, const char*, size_t) { ++frames; };
    reader.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 2; }));

    const std::string payload(64 * 1024, 'q');
    size_t sent = 0;
    bool refused = false;
    // At most 64 MB in all: far beyond what the kernel's buffers and the cap can hold.
    for (int i = 0; i < 1000 && !refused; ++i) {
        for (TFrameServer::ConnectionId id : server.Connections()) {
            // A refusal does not break the inner loop, so the reading peer still gets this round's
            // frame. That is why sent counts rounds and must equal frames at the end.
            if (!server.SendFrame(id, payload.data(), payload.size())) {
                refused = true;
            }
        }
        ++sent;
        // One millisecond of events between rounds lets the server flush data to the reading peer.
        test::RunEventsFor(1);
    }
    ASSERT_TRUE(refused) << "the silent peer was never cut off";
    ASSERT_TRUE(WaitUntil([&] { return gone.size() == 1; }));
    EXPECT_EQ(server.Connections().size(), 1u) << "the reading peer stays";
    EXPECT_TRUE(WaitUntil([&] { return frames == sent; }, 10000)) << frames << " of " << sent;
}
