/*
 * Tests TTickContainer, which keeps a quote history for each symbol and hands each quote to its
 * registered observers. The fixture registers two symbols and two recording observers, then feeds
 * message bodies straight into OnIPClientRecvDataX, as the link client would. The last test sends
 * the same data over a compressed TFrameServer link instead. quoteBytes builds quotes as
 * TQuoteRecord encodings, and a body must hold whole records: two quotes make 90 bytes, so each
 * record is 45. The tests check symbol matching, which quotes are dropped, how history is capped
 * and stamped, and how observers run, fail and leave.
 */
#include "TTickContainer.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "TFrameServer.h"
#include "TTickUpdateObserver.h"

#include "TestEventLoop.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace kmx;
using kmx::test::WaitUntil;

namespace {

// When ask is 0, the ask is set 0.0002 above the bid, so callers usually pass only a bid. high,
// low and direction are fixed so tests can check that they are kept.
std::string quoteBytes(const char* symbol, double bid, double ask = 0, int32_t time = 12345)
{
    TQuoteRecord q;
    q.SetSymbol(symbol);
    q.bid = bid;
    q.ask = ask == 0 ? bid + 0.0002 : ask;
    q.high = 2;
    q.low = 1;
    q.time = time;
    q.direction = 1;
    std::string bytes;
    q.Encode(bytes);
    return bytes;
}

// An observer that records the quotes it sees, tagged with its name, and can be told to throw.
class RecordingObserver : public TTickUpdateObserver
{
public:
    RecordingObserver(std::string name, std::vector<std::string>& seen) : name_(std::move(name)), seen_(seen) {}
    bool Throw = false;
    void OnTick(const TQuoteRecord& quote) override
    {
        // Records the observer name, the symbol as it arrived, and the bid as std::to_string
        // prints it, with six decimals.
        seen_.push_back(name_ + ":" + std::string(quote.Symbol()) + ":" + std::to_string(quote.bid));
        if (Throw) {
            throw std::runtime_error("observer failed");
        }
    }

private:
    std::string name_;
    std::vector<std::string>& seen_;
};

class TickContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logDir.isValid());
        SetLogFileName(logDir.filePath(QStringLiteral("ticks.log")).toStdString());
        container.AddSymbol("EURUSD", "EURUSD", 0.0001, 2);
        container.AddSymbol("XAUUSD.m", "XAUUSD.m", 0.01, 50); // all 8 bytes of the symbol used
        container.AddObserver(&first);
        container.AddObserver(&second);
        container.Active = true;
    }
    void TearDown() override { SetLogFileName(""); }

    // Calls the handler directly, so no socket or event loop is involved; the message type
    // defaults to the quote type.
    void receive(const std::string& data, uint16_t msgType = TTickContainer::kQuoteMsgType)
    {
        container.OnIPClientRecvDataX(container.Client(), QString(), 0, msgType, data.data(), data.size());
    }

    std::string logText() const
    {
        QFile file(logDir.filePath(QStringLiteral("ticks.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    int ticksOf(const char* symbol)
    {
        TSymbolTicks* item = nullptr;
        // -1 marks a symbol the container does not know.
        return container.FindSymbol(symbol, item) ? item->TickCount() : -1;
    }

    QTemporaryDir logDir;
    TTickContainer container;
    std::vector<std::string> seen;
    RecordingObserver first{"first", seen};
    RecordingObserver second{"second", seen};
};

} // namespace

TEST_F(TickContainerTest, FramesOfWholeRecordsAreAppliedInOrderOthersDroppedWhole)
{
    // "xauusd.M" matches "XAUUSD.m" regardless of case, but observers get the record with the
    // symbol as it came in.
    receive(quoteBytes("EURUSD", 1.1) + quoteBytes("xauusd.M", 1200)); // 90 bytes: two quotes
    EXPECT_EQ(seen, (std::vector<std::string>{"first:EURUSD:1.100000", "second:EURUSD:1.100000",
                                              "first:xauusd.M:1200.000000", "second:xauusd.M:1200.000000"}));
    EXPECT_EQ(logText(), "");

    seen.clear();
    // 91 is not a multiple of 45, so neither quote is applied and one failure line is logged.
    // EURUSD keeps the single tick from the first receive.
    receive(quoteBytes("EURUSD", 1.2) + quoteBytes("EURUSD", 1.3) + "x"); // 91 bytes
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ticksOf("EURUSD"), 1);
    EXPECT_NE(logText().find(";TTickContainer.OnIPClientRecvDataX  Failed\r\n"), std::string::npos) << logText();

    receive(quoteBytes("EURUSD", 1.4), 402); // another message type
    receive(std::string());                  // an empty quote message
    // Other message types and empty bodies are ignored without reaching the observers.
    EXPECT_TRUE(seen.empty());
}

TEST_F(TickContainerTest, QuotesThatChangeNothing)
{
    receive(quoteBytes("EURUSD", 0, 1.1)); // bid 0
    receive(quoteBytes("GBPUSD", 1.5));    // unknown symbol: dropped without a log line
    container.Active = false;
    receive(quoteBytes("EURUSD", 1.1)); // inactive stream
    // None of the three cases reaches the observers, stores a tick, or writes a log line.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ticksOf("EURUSD"), 0);
    EXPECT_EQ(logText(), "");
}

TEST_F(TickContainerTest, KeepsTheLastThirtyQuotesStampedWithTheLocalClock)
{
    TQuoteRecord last;
    last.bid = -1;
    // A known symbol with no quotes returns true and leaves the output untouched; an unknown
    // symbol returns false.
    EXPECT_TRUE(container.GetLastTick("eurusd", last));
    EXPECT_EQ(last.bid, -1) << "no quote yet: the output is left alone";
    EXPECT_FALSE(container.GetLastTick("GBPUSD", last));

    const int64_t before = UnixNow();
    // 31 quotes against a cap of 30 push out the oldest one, with bid 1.
    for (int i = 1; i <= 31; ++i) {
        receive(quoteBytes("EURUSD", i));
    }
    TSymbolTicks* item = nullptr;
    ASSERT_TRUE(container.FindSymbol("EURUSD", item));
    const std::vector<TQuoteRecord> ticks = item->Ticks();
    ASSERT_EQ(ticks.size(), 30u);
    EXPECT_EQ(ticks.front().bid, 2) << "the first quote has gone";
    EXPECT_EQ(ticks.back().bid, 31);
    ASSERT_TRUE(container.GetLastTick("EURUSD", last));
    EXPECT_EQ(last.bid, 31);
    // Every field except time keeps the value quoteBytes gave it.
    EXPECT_EQ(last.high, 2);
    EXPECT_EQ(last.direction, 1);
    // quoteBytes stamps 12345, so a time close to now shows that the local clock replaced it.
    EXPECT_GE(last.time, before - 1) << "the server's time is replaced by the local clock";
    EXPECT_LE(last.time, UnixNow() + 1);
}

TEST_F(TickContainerTest, AddSymbolKeepsAnExistingSymbolAndDerivesDigits)
{
    // An existing symbol, matched regardless of case, is returned unchanged. The new name, unit
    // and pips are ignored, and Digit 4 comes from the original 0.0001 unit.
    TSymbolTicks* existing = container.AddSymbol("eurUSD", "other", 0.01, 9);
    EXPECT_EQ(existing->Symbol, "EURUSD");
    EXPECT_EQ(existing->DSymbol, "EURUSD");
    EXPECT_EQ(existing->Pips, 2);
    EXPECT_EQ(existing->Digit, 4);
    EXPECT_EQ(existing->MaxTicks, TTickContainer::kMaxTicks);
    EXPECT_EQ(container.Count(), 2);

    // Units finer than 0.0001 still give 4 digits, 0.5 gives 1 like 0.1, and units of 1 or more
    // give 0.
    const std::pair<double, int> digits[] = {{1, 0},      {0.1, 1},     {0.01, 2}, {0.001, 3},
                                             {0.0001, 4}, {0.00001, 4}, {0.5, 1},  {10, 0}};
    for (const auto& [unit, digit] : digits) {
        EXPECT_EQ(TTickContainer::DigitOfUnit(unit), digit) << unit;
    }
}

TEST_F(TickContainerTest, ObserversRunInRegistrationOrderAndAFailureDoesNotStopTheOthers)
{
    RecordingObserver third{"third", seen};
    container.AddObserver(&first); // already there: not added again
    container.AddObserver(&third);
    first.Throw = true;
    receive(quoteBytes("EURUSD", 1.1));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"first:EURUSD:1.100000", "second:EURUSD:1.100000", "third:EURUSD:1.100000"}));
    // The throwing first observer is logged, and the second and third observers still run, in
    // registration order.
    EXPECT_NE(logText().find(";!!! Except TTickContainer.DoUpdateTick  TTickUpdateObserver\r\n"), std::string::npos)
        << logText();

    // An observer that takes itself off the list while a quote is handed round.
    seen.clear();
    first.Throw = false;
    TTickUpdateObserver leaving;
    leaving.OnTickUpdate = [&](TTickUpdateObserver& self, const TQuoteRecord&) {
        seen.push_back("leaving");
        // The observer removes itself while the container is still handing quote 1.2 round.
        container.RemoveObserver(&self);
    };
    container.RemoveObserver(&second);
    // Removing an observer that is already gone does no harm.
    container.RemoveObserver(&second);
    std::vector<TQxCollection*> order{&first, &third};
    EXPECT_EQ(container.Observers(), order);
    container.AddObserver(&leaving);
    receive(quoteBytes("EURUSD", 1.2) + quoteBytes("EURUSD", 1.3));
    // "leaving" sees only the first quote, and its removal makes no other observer miss that quote
    // or the next one.
    EXPECT_EQ(seen, (std::vector<std::string>{"first:EURUSD:1.200000", "third:EURUSD:1.200000", "leaving",
                                              "first:EURUSD:1.300000", "third:EURUSD:1.300000"}));
}

TEST(TickContainerLink, QuotesArriveOverACompressedLoopbackLink)
{
    TFrameServer server;
    server.Compress = true;
    std::vector<TFrameServer::ConnectionId> connections;
    server.OnClientConnected = [&](TFrameServer::ConnectionId id) { connections.push_back(id); };
    ASSERT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0));

    TTickContainer container;
    container.AddSymbol("EURUSD", "EURUSD", 0.0001, 2);
    std::vector<double> bids;
    TTickUpdateObserver observer;
    observer.OnTickUpdate = [&](TTickUpdateObserver&, const TQuoteRecord& quote) { bids.push_back(quote.bid); };
    container.AddObserver(&observer);
    container.Host = QStringLiteral("127.0.0.1");
    container.Port = server.Port();
    container.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return !connections.empty(); }));
    EXPECT_TRUE(container.Client().GetConnected());

    std::string frame("\x91\x01\0\0\0", 5); // message type 401, little-endian
    // The three zero bytes after the type complete the five-byte header; the two 45-byte quotes
    // follow it.
    frame += quoteBytes("EURUSD", 1.1) + quoteBytes("EURUSD", 1.2);
    ASSERT_TRUE(server.SendFrame(connections[0], frame.data(), frame.size()));
    ASSERT_TRUE(WaitUntil([&] { return bids.size() == 2; }));
    EXPECT_EQ(bids, (std::vector<double>{1.1, 1.2}));

    // SetActive(false) clears Active and also closes the client's link.
    container.SetActive(false);
    EXPECT_FALSE(container.Active);
    EXPECT_FALSE(container.Client().GetConnected());
}
