/*
 * Tests how TIPClientTrading matches replies to requests, against a scripted TFrameServer with
 * compression on both sides. Messages in both directions are a 4-byte id, a 2-byte command and a
 * payload, packed and unpacked in host byte order by build and parse. SendRequest blocks while the
 * event loop keeps running until the reply for its request arrives, so requests can nest inside
 * push handlers and timers. Messages with id 0, and replies that no request is waiting for, go to
 * OnPush. The tests cover reply order, late replies, the kRequestSlots limit, posts that expect no
 * reply, and the latency probe.
 */
#include "TIPClientTrading.h"
#include "DebugLog.h"
#include "TFrameServer.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace kmx;

namespace {

struct Message
{
    uint32_t id = 0;
    uint16_t command = 0;
    std::string payload;
};

// Expects at least six bytes. memcpy copies the id and command, so no alignment is needed and the
// byte order is the host's.
Message parse(const char* data, size_t size)
{
    Message m;
    std::memcpy(&m.id, data, 4);
    std::memcpy(&m.command, data + 4, 2);
    m.payload.assign(data + 6, size - 6);
    return m;
}

// The inverse of parse: six header bytes, then the payload appended.
std::string build(uint32_t id, uint16_t command, const std::string& payload = {})
{
    std::string bytes(6, '\0');
    std::memcpy(bytes.data(), &id, 4);
    std::memcpy(bytes.data() + 4, &command, 2);
    return bytes + payload;
}

// A scripted trade server: records every request and answers through `script`.
struct ScriptedServer
{
    TFrameServer server;
    std::vector<Message> requests;
    std::function<void(TFrameServer::ConnectionId, const Message&)> script;

    ScriptedServer()
    {
        // The server compresses too, because Channel turns Compress on for the client.
        server.Compress = true;
        // Each frame is recorded before the script runs, so the script can reach it as
        // requests.back().
        server.OnFrame = [this](TFrameServer::ConnectionId id, const char* data, size_t size) {
            requests.push_back(parse(data, size));
            if (script) {
                script(id, requests.back());
            }
        };
        EXPECT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0));
    }
    void send(TFrameServer::ConnectionId connection, const std::string& bytes)
    {
        server.SendFrame(connection, bytes.data(), bytes.size());
    }
};

struct Channel
{
    TIPClientTrading client;
    std::vector<std::pair<uint16_t, std::string>> pushes;
    explicit Channel(quint16 port)
    {
        client.Compress = true;
        client.RemoteHost = QStringLiteral("127.0.0.1");
        client.RemotePort = port;
        // The default push handler records every push; some tests replace it.
        client.OnPush = [this](TIPClientTrading&, uint16_t command, const char* data, size_t size) {
            pushes.emplace_back(command, std::string(data, size));
        };
    }
};

} // namespace

TEST(TIPClientTrading, RepliesFindTheirRequestInEitherOrder)
{
    // Runs twice, once answering in request order and once in reverse, so replies must be matched
    // by id and not by arrival order.
    for (bool answerInnerFirst : {false, true}) {
        ScriptedServer s;
        std::vector<std::pair<TFrameServer::ConnectionId, Message>> held;
        s.script = [&](TFrameServer::ConnectionId c, const Message& m) {
            if (m.command == 1) {
                // The server pushes something first; the client's push handler issues request 2
                // while request 1 is still waiting.
                s.send(c, build(0, 900));
            }
            // Nothing is answered until both requests are held. Request 2 is only sent from inside
            // request 1's wait, so the test depends on that wait being re-entrant.
            held.emplace_back(c, m);
            if (held.size() == 2) {
                auto first = answerInnerFirst ? held[1] : held[0];
                auto second = answerInnerFirst ? held[0] : held[1];
                s.send(first.first, build(first.second.id, first.second.command, "re" + first.second.payload));
                s.send(second.first, build(second.second.id, second.second.command, "re" + second.second.payload));
            }
        };
        Channel ch(s.server.Port());
        std::string inner;
        uint16_t innerCommand = 0;
        bool innerOk = false;
        ch.client.OnPush = [&](TIPClientTrading& client, uint16_t command, const char*, size_t) {
            if (command == 900) {
                innerOk = client.SendRequest(2, "two", 3, innerCommand, inner);
            }
        };
        uint16_t outerCommand = 0;
        std::string outer;
        ASSERT_TRUE(ch.client.SendRequest(1, "one", 3, outerCommand, outer)) << answerInnerFirst;
        EXPECT_EQ(outerCommand, 1);
        EXPECT_EQ(outer, "reone");
        EXPECT_TRUE(innerOk);
        EXPECT_EQ(innerCommand, 2);
        EXPECT_EQ(inner, "retwo");
        ASSERT_EQ(s.requests.size(), 2u);
        // The ids are distinct and nonzero; 0 is the id that pushes and posts use.
        EXPECT_NE(s.requests[0].id, s.requests[1].id);
        EXPECT_NE(s.requests[0].id, 0u);
        // Both slots are freed once their replies arrive.
        EXPECT_EQ(ch.client.BusySlots(), 0);
    }
}

TEST(TIPClientTrading, LateReplyIsAPushAndNeverTheAnswerOfALaterRequestInItsSlot)
{
    ScriptedServer s;
    Message late;
    bool lateSent = false;
    s.script = [&](TFrameServer::ConnectionId c, const Message& m) {
        if (m.command == 7 && late.id == 0) {
            late = m; // held back until after the client gave up
            return;
        }
        // The script treats ids with the same low eight bits as the same slot. On the first later
        // request in the timed-out request's slot, it sends the stale reply ahead of the real one.
        if (m.command == 8 && m.id != late.id && (m.id & 0xFF) == (late.id & 0xFF) && !lateSent) {
            // The same slot again: the old reply arrives first, then the real one.
            s.send(c, build(late.id, 7, "stale"));
            lateSent = true;
        }
        s.send(c, build(m.id, m.command, "fresh"));
    };
    Channel ch(s.server.Port());
    ch.client.Timeout = 150;
    uint16_t command = 0;
    std::string payload;
    // With a 150 ms time-out and no answer, SendRequest fails; the server has kept the request
    // back.
    EXPECT_FALSE(ch.client.SendRequest(7, nullptr, 0, command, payload));
    ASSERT_NE(late.id, 0u);

    // A reply 1 ms after the time-out has nowhere to go but the push handler.
    s.send(s.server.Connections().front(), build(late.id, 7, "late"));
    ASSERT_TRUE(test::WaitUntil([&] { return !ch.pushes.empty(); }));
    EXPECT_EQ(ch.pushes.back(), (std::pair<uint16_t, std::string>{7, "late"}));

    // Go round all 100 slots so the slot of the timed-out request is used again.
    ch.client.Timeout = 5000;
    // kRequestSlots rounds visit every slot, including the one the timed-out request used.
    for (int i = 0; i < TIPClientTrading::kRequestSlots; ++i) {
        ASSERT_TRUE(ch.client.SendRequest(8, nullptr, 0, command, payload)) << i;
        // Each request gets "fresh", never the stale reply sent just before it under an id from
        // the same slot.
        EXPECT_EQ(payload, "fresh") << i;
    }
    ASSERT_TRUE(lateSent);
    ASSERT_TRUE(test::WaitUntil([&] { return ch.pushes.size() == 2; }));
    // The stale reply is passed on as a push carrying its own command, 7.
    EXPECT_EQ(ch.pushes.back(), (std::pair<uint16_t, std::string>{7, "stale"}));
}

TEST(TIPClientTrading, TheHundredAndFirstConcurrentRequestFailsWithoutSending)
{
    QTemporaryDir dir;
    SetLogFileName(dir.filePath(QStringLiteral("trading.log")).toStdString());
    ScriptedServer s;
    std::vector<std::pair<TFrameServer::ConnectionId, Message>> held;
    bool released = false;
    Channel ch(s.server.Port());
    int succeeded = 0;
    bool extraResult = true;
    size_t sentBeforeExtra = 0;
    s.script = [&](TFrameServer::ConnectionId c, const Message& m) { held.emplace_back(c, m); };

    // Each request starts the next one from inside its own wait: 100 nested waits.
    std::function<void(int)> issue = [&](int depth) {
        // Each level schedules the next one on a zero-delay timer and then blocks in SendRequest.
        // The timer fires inside that wait, so levels 1 to 100 end up nested, each holding one
        // slot.
        if (depth < TIPClientTrading::kRequestSlots) {
            QTimer::singleShot(0, [&, depth] { issue(depth + 1); });
        } else {
            // All 100 are waiting once the server holds them; then one more.
            QTimer::singleShot(0, [&] {
                // Waiting here lets all 100 requests reach the server before the extra one is
                // tried.
                test::WaitUntil([&] { return held.size() == 100; });
                sentBeforeExtra = held.size();
                uint16_t command = 0;
                std::string payload;
                // With every slot busy, this call must fail at once, send nothing, and log the
                // pool error.
                extraResult = ch.client.SendRequest(3, nullptr, 0, command, payload);
                for (const auto& [c, m] : held) {
                    // Replies go out only after the extra attempt; then all 100 nested waits
                    // unwind and succeed.
                    s.send(c, build(m.id, m.command));
                }
                released = true;
            });
        }
        uint16_t command = 0;
        std::string payload;
        if (ch.client.SendRequest(3, nullptr, 0, command, payload)) {
            ++succeeded;
        }
    };
    ch.client.SetActive(true);
    ASSERT_TRUE(ch.client.GetConnected());
    issue(1);
    // issue(1) returns only after the whole nest unwinds, so released is already set by now.
    EXPECT_TRUE(released);
    EXPECT_FALSE(extraResult);
    EXPECT_EQ(sentBeforeExtra, 100u);
    test::RunEventsFor(50);
    // The 50 ms of events before this check give a wrongly sent extra request time to arrive.
    EXPECT_EQ(held.size(), 100u) << "the refused request sent nothing";
    EXPECT_EQ(succeeded, 100);

    std::ifstream log(dir.filePath(QStringLiteral("trading.log")).toStdString());
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("!!! Error TIPClientTrading Message pool to small"), std::string::npos);
    SetLogFileName("");
}

TEST(TIPClientTrading, PostUsesIdZeroAndProbeTimesTheServer)
{
    ScriptedServer s;
    s.script = [&](TFrameServer::ConnectionId c, const Message& m) {
        if (m.command == 0xFFFF) {
            s.send(c, build(m.id, 0xFFFF));
        }
    };
    Channel ch(s.server.Port());
    // PostRequest returns after sending, using id 0 and expecting no reply.
    ASSERT_TRUE(ch.client.PostRequest(6501, nullptr, 0));
    ASSERT_TRUE(test::WaitUntil([&] { return s.requests.size() == 1; }));
    EXPECT_EQ(s.requests[0].id, 0u);
    EXPECT_EQ(s.requests[0].command, 6501);

    // An unusable host and port, set to show that the probe uses its own target and puts these
    // values back afterwards.
    ch.client.RemoteHost = QStringLiteral("example.invalid");
    ch.client.RemotePort = 1;
    int millis = -1;
    // The probe sends command 0xFFFF with 1024 zero bytes and waits for a reply with the same
    // command; millis receives the measured round trip.
    ASSERT_TRUE(ch.client.ProbeLatency(QStringLiteral("127.0.0.1"), s.server.Port(), millis));
    EXPECT_GE(millis, 0);
    EXPECT_EQ(s.requests.back().payload, std::string(1024, '\0'));
    EXPECT_FALSE(ch.client.GetConnected()) << "a probe leaves the channel closed";
    EXPECT_EQ(ch.client.RemoteHost, QStringLiteral("example.invalid")) << "and restores host and port";
    EXPECT_EQ(ch.client.RemotePort, 1);

    // An empty host, or port 0, fails without connecting.
    EXPECT_FALSE(ch.client.ProbeLatency(QString(), 4791, millis));
    EXPECT_FALSE(ch.client.ProbeLatency(QStringLiteral("127.0.0.1"), 0, millis));
}

TEST(TIPClientTrading, ProbeWithWrongAnswerOrNoServerFails)
{
    ScriptedServer s;
    // Every reply carries command 101 instead of the probe's 0xFFFF, so the probe fails and leaves
    // millis as it was.
    s.script = [&](TFrameServer::ConnectionId c, const Message& m) { s.send(c, build(m.id, 101)); };
    Channel ch(s.server.Port());
    int millis = -1;
    EXPECT_FALSE(ch.client.ProbeLatency(QStringLiteral("127.0.0.1"), s.server.Port(), millis));
    EXPECT_EQ(millis, -1);

    const quint16 port = s.server.Port();
    s.server.Close();
    EXPECT_FALSE(ch.client.ProbeLatency(QStringLiteral("127.0.0.1"), port, millis));
    EXPECT_EQ(ch.client.RemotePort, port) << "a probe that could not connect leaves its target set";

    uint16_t command = 0;
    std::string payload;
    EXPECT_FALSE(ch.client.SendRequest(1, nullptr, 0, command, payload)) << "no server, no reply";
    EXPECT_FALSE(ch.client.PostRequest(1, nullptr, 0));
}
