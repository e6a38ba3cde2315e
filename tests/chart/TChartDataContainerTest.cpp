/*
 * Exercises TChartDataContainer with hand-built history replies and ticks. reply() lays out bytes
 * like TSimServer's history answer: the request block as header, then 44-byte bar records, here
 * with 7 in the 4 bytes at offset 36. Fixture pins the clock to kNow, requests EURUSD for the
 * given period, and records each load and each bar change with its newBar flag. The last two tests
 * go over a real TFrameServer on the loopback address.
 */
#include "TChartDataContainer.h"
#include "TFrameServer.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kmx;

namespace {

uint32_t at(int y, int mo, int d, int h = 0, int mi = 0)
{
    return static_cast<uint32_t>(UnixFromCivil(y, mo, d, h, mi));
}

const int64_t kNow = UnixFromCivil(2026, 12, 15, 12, 0);

struct Bar
{
    uint32_t time;
    double open, low, high, close;
};

std::string reply(std::string_view symbol, int period, const std::vector<Bar>& bars)
{
    // The header is a complete request block, so the container can match the reply's symbol and
    // period against its own request.
    THistoryRequest header = THistoryRequest::Make(symbol, period, 5, -5);
    std::string bytes(header.bytes.data(), header.bytes.size());
    for (const auto& b : bars) {
        char record[44] = {};
        std::memcpy(record, &b.time, 4);
        std::memcpy(record + 4, &b.open, 8);
        std::memcpy(record + 12, &b.low, 8);
        std::memcpy(record + 20, &b.high, 8);
        std::memcpy(record + 28, &b.close, 8);
        int32_t reserved = 7;
        std::memcpy(record + 36, &reserved, 4);
        bytes.append(record, 44);
    }
    return bytes;
}

TQuoteRecord tick(const char* symbol, double bid, uint32_t time)
{
    TQuoteRecord q;
    q.SetSymbol(symbol);
    q.bid = bid;
    // The ask is always the bid plus 0.0002, e.g. bid 1.01 gives ask 1.0102.
    q.ask = bid + 0.0002;
    q.time = static_cast<int32_t>(time);
    return q;
}

struct Fixture
{
    TChartDataContainer c;
    int loaded = 0;
    std::vector<bool> changes;
    explicit Fixture(int period)
    {
        c.Now = [] { return kNow; };
        c.Symbol = "EURUSD";
        c.SetRequest(THistoryRequest::Make("EURUSD", period, 5, -5));
        c.OnDataLoaded = [this](TChartDataContainer&) { ++loaded; };
        c.OnBarChanged = [this](TChartDataContainer&, const TQuoteRecord&, bool newBar, const TChartData&) {
            changes.push_back(newBar);
        };
    }
    void load(const std::string& bytes) { c.ReceiveHistory(bytes.data(), bytes.size()); }
};

} // namespace

TEST(ChartDataContainer, HistoryReplyIsFilteredAndSorted)
{
    Fixture f(60);
    const uint32_t old = at(2021, 12, 15, 11, 0);  // a little over five years ago
    const uint32_t edge = at(2021, 12, 15, 12, 0); // exactly five years ago: kept
    // The lowercase symbol is still accepted. Of five bars, the old one and the one with a zero
    // low are dropped, and the remaining three come out in ascending time order.
    f.load(reply("eurusd", 60,
                 {{at(2026, 12, 15, 10), 1.1, 1.0, 1.2, 1.15},
                  {at(2026, 12, 15, 9), 1.1, 1.0, 1.2, 1.15},
                  {old, 1.1, 1.0, 1.2, 1.15},
                  {edge, 1.1, 1.0, 1.2, 1.15},
                  {at(2026, 12, 15, 8), 1.1, 0.0, 1.2, 1.15}}));
    EXPECT_EQ(f.loaded, 1);
    ASSERT_EQ(f.c.Count(), 3);
    EXPECT_EQ(f.c.Items(0)->BarTime, edge);
    EXPECT_EQ(f.c.Items(1)->BarTime, at(2026, 12, 15, 9));
    EXPECT_EQ(f.c.Last()->BarTime, at(2026, 12, 15, 10));
    // Reserved1 carries the 7 written at offset 36; LastBid stays 0 for a bar loaded from history.
    EXPECT_EQ(f.c.Last()->Reserved1, 7);
    EXPECT_EQ(f.c.Last()->LastBid, 0);
    EXPECT_EQ(f.c.Items(3), nullptr);
    EXPECT_EQ(f.c.Items(-1), nullptr);
}

TEST(ChartDataContainer, RepliesThatDoNotBelongChangeNothing)
{
    Fixture f(60);
    f.load(reply("EURUSD", 60, {{at(2026, 12, 15, 9), 1.1, 1.0, 1.2, 1.15}}));
    ASSERT_EQ(f.c.Count(), 1);

    // A period mismatch, a symbol mismatch, and 147 bytes (one short of a request block) are all
    // ignored: the bars stay and no load is announced.
    f.load(reply("EURUSD", 240, {})); // the user switched period before it arrived
    f.load(reply("GBPUSD", 60, {}));
    std::string shortReply = reply("EURUSD", 60, {}).substr(0, 147);
    f.load(shortReply);
    EXPECT_EQ(f.c.Count(), 1);
    EXPECT_EQ(f.loaded, 1);

    // An empty but matching reply still replaces the bars and fires OnDataLoaded.
    f.load(reply("EURUSD", 60, {})); // zero bars: cleared, still announced
    EXPECT_EQ(f.c.Count(), 0);
    EXPECT_EQ(f.loaded, 2);
}

TEST(ChartDataContainer, EveryWholeRecordCountsBeyondASixteenBitByteCount)
{
    Fixture f(1);
    std::vector<Bar> bars;
    // 2000 bars of 44 bytes each make 88,000 bytes, more than 65,535, so a 16-bit byte count would
    // lose bars.
    for (int i = 0; i < 2000; ++i) { // 88,000 bytes of bars
        bars.push_back({at(2026, 12, 1) + static_cast<uint32_t>(i) * 60, 1.1, 1.0, 1.2, 1.15});
    }
    std::string bytes = reply("EURUSD", 1, bars);
    // 20 bytes is less than one 44-byte record, so the count stays exactly 2000.
    bytes.append(20, '\x01'); // a cut record at the end is not a bar
    f.load(bytes);
    EXPECT_EQ(f.c.Count(), 2000);
}

TEST(ChartDataContainer, TicksExtendTheLastBarOrOpenANewOne)
{
    Fixture f(1440);
    f.c.UpdateTick(tick("EURUSD", 1.2, at(2026, 12, 15, 10)));
    EXPECT_TRUE(f.changes.empty()) << "a tick before history is ignored";

    f.load(reply("EURUSD", 1440, {{at(2026, 12, 14), 1.10, 1.05, 1.20, 1.15}}));
    f.c.UpdateTick(tick("GBPUSD", 9.9, at(2026, 12, 15, 1)));
    // The daily bar opened at midnight runs until 06:00 the next day under the roll-over, so these
    // ticks update the loaded bar; GBPUSD is skipped.
    f.c.UpdateTick(tick("eurusd", 1.25, at(2026, 12, 15, 5, 59))); // before the 06:00 roll-over
    f.c.UpdateTick(tick("EURUSD", 1.01, at(2026, 12, 15, 5, 59)));
    ASSERT_EQ(f.c.Count(), 1);
    EXPECT_EQ(f.c.Last()->High, 1.25);
    EXPECT_EQ(f.c.Last()->Low, 1.01);
    EXPECT_EQ(f.c.Last()->Close, 1.01);
    // DOUBLE_EQ because 1.01 + 0.0002 is not exactly representable.
    EXPECT_DOUBLE_EQ(f.c.Last()->LastAsk, 1.0102);

    // At 06:00 a new bar opens, with its start at midnight of that day and Reserved1 0, so the
    // change flags read false, false, true.
    f.c.UpdateTick(tick("EURUSD", 1.30, at(2026, 12, 15, 6, 0)));
    ASSERT_EQ(f.c.Count(), 2);
    EXPECT_EQ(f.c.Last()->BarTime, at(2026, 12, 15));
    EXPECT_EQ(f.c.Last()->Open, 1.30);
    EXPECT_EQ(f.c.Last()->Reserved1, 0);
    EXPECT_EQ(f.changes, (std::vector<bool>{false, false, true}));

    // A late tick from before the last bar never opens a bar behind it.
    f.c.UpdateTick(tick("EURUSD", 1.40, at(2026, 12, 13, 12, 0)));
    // The late tick also raises no change callback.
    EXPECT_EQ(f.c.Count(), 2);
    EXPECT_EQ(f.changes.size(), 3u);
}

TEST(ChartDataContainer, LastBarWithZeroLowTakesTheFirstBid)
{
    Fixture f(60);
    f.load(reply("EURUSD", 60, {{at(2026, 12, 15, 9), 1.1, 1.0, 1.2, 1.15}}));
    // A quote without a bid opens a bar whose prices are all 0.
    f.c.UpdateTick(tick("EURUSD", 0.0, at(2026, 12, 15, 10, 0)));
    ASSERT_EQ(f.c.Last()->Low, 0);
    f.c.UpdateTick(tick("EURUSD", 1.18, at(2026, 12, 15, 10, 10)));
    EXPECT_EQ(f.c.Last()->Low, 1.18);
    EXPECT_EQ(f.c.Last()->High, 1.18);
}

TEST(ChartDataContainer, RequestsHistoryOverTheLinkAndLoadsTheReply)
{
    TFrameServer server;
    server.Compress = true;
    ASSERT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0));
    std::string received;
    // The server echoes the requested symbol and period back, so the reply matches the request.
    server.OnFrame = [&](TFrameServer::ConnectionId id, const char* data, size_t size) {
        received.assign(data, size);
        std::string answer = reply(THistoryRequest::SymbolOf(data + 4), THistoryRequest::PeriodOf(data + 4),
                                   {{at(2026, 12, 15, 9), 1.1, 1.0, 1.2, 1.15}});
        server.SendFrame(id, answer.data(), answer.size());
    };

    Fixture f(60);
    f.c.SetRequest(THistoryRequest::Make("EURUSD.x", 60, 5, -5));
    f.c.RemoteHost = QStringLiteral("127.0.0.1");
    f.c.RemotePort = server.Port();
    ASSERT_TRUE(f.c.RequestHistory());
    // WaitUntil runs the event loop until the reply has been loaded.
    ASSERT_TRUE(test::WaitUntil([&] { return f.loaded == 1; }));
    // A request is 152 bytes: the 4-byte command 100, then the request block, with the value -5
    // stored at offset 88 of the block.
    ASSERT_EQ(received.size(), 152u);
    uint32_t command = 0;
    std::memcpy(&command, received.data(), 4);
    EXPECT_EQ(command, 100u);
    EXPECT_EQ(THistoryRequest::SymbolOf(received.data() + 4), "EURUSD.x");
    int32_t zone = 0;
    std::memcpy(&zone, received.data() + 4 + 88, 4);
    EXPECT_EQ(zone, -5);
    EXPECT_EQ(f.c.Count(), 1);
}

TEST(ChartDataContainer, NoServerMeansNoRequestAndUnchangedBars)
{
    TFrameServer probe;
    ASSERT_TRUE(probe.Listen(QStringLiteral("127.0.0.1"), 0));
    const quint16 closedPort = probe.Port();
    // The port was just bound and released, so nothing should be listening on it now.
    probe.Close(); // nothing listens there now: each round is refused at once

    Fixture f(60);
    f.load(reply("EURUSD", 60, {{at(2026, 12, 15, 9), 1.1, 1.0, 1.2, 1.15}}));
    f.c.RemoteHost = QStringLiteral("127.0.0.1");
    f.c.RemotePort = closedPort;
    // The failed request returns false and leaves the bars loaded earlier unchanged.
    EXPECT_FALSE(f.c.RequestHistory());
    EXPECT_EQ(f.c.Count(), 1);
}
