// End-to-end tests of kmxsim: the real server process on loopback, spoken to with the project's
// own client code (request channel, quote link, history link) and the business records.

#include "SimProcess.h"
#include "TestEventLoop.h"

#include "PasswordDigest.h"
#include "TCompParamItem.h"
#include "TCompanyItem.h"
#include "TCustBillItem.h"
#include "TCustBill_Query.h"
#include "TCustHistoryItem.h"
#include "TCustomerItem.h"
#include "THistoryRequest.h"
#include "TIPClientTrading.h"
#include "TIPClientX.h"
#include "TMailItem.h"
#include "TProductItem.h"
#include "TQuoteRecord.h"
#include "TSYSParamItem.h"
#include "TSerializer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstring>
#include <deque>
#include <optional>

using namespace kmx;
using kmx::test::SimProcess;
using kmx::test::WaitUntil;

namespace {

// The reply word the server uses for a refused request. Its payload starts with the 4-byte error
// number that ErrorNumber reads.
constexpr uint16_t kError = 102;

// Serializes one record into a fresh string for use as a request payload.
std::string Encode(const TRecord& record)
{
    std::string out;
    TSerializer::Encode(record, out);
    return out;
}

// Decodes records back to back until the payload is used up; an empty payload gives an empty
// vector. A failed decode, or one that consumes 0 bytes, records a test failure, drops the partial
// record and stops the loop. The zero-byte check is what keeps the offset from never advancing.
template <typename Record>
std::vector<Record> DecodeAll(const std::string& payload)
{
    std::vector<Record> records;
    size_t offset = 0;
    while (offset < payload.size()) {
        records.emplace_back();
        size_t consumed = 0;
        if (!TSerializer::Decode(records.back(), payload.data() + offset, payload.size() - offset, consumed) ||
            consumed == 0) {
            ADD_FAILURE() << "undecodable record at " << offset;
            records.pop_back();
            break;
        }
        offset += consumed;
    }
    return records;
}

// Requires exactly one record. On an empty payload it returns a default-constructed record; with
// several records it reports the failure and returns the first.
template <typename Record>
Record DecodeOne(const std::string& payload)
{
    std::vector<Record> records = DecodeAll<Record>(payload);
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? Record{} : records.front();
}

// Copies the first 4 bytes in host byte order. A payload shorter than 4 bytes gives 0.
uint32_t ErrorNumber(const std::string& payload)
{
    uint32_t number = 0;
    if (payload.size() >= 4) {
        std::memcpy(&number, payload.data(), 4);
    }
    return number;
}

// Fields of the fixed 24-byte trade result: bill id, price, result code and message number.
struct TradeResult
{
    std::string billId;
    double price = 0;
    uint16_t code = 0;
    uint16_t message = 0;
};

// The layout is a 12-byte NUL-padded bill id, then an 8-byte double price at offset 12, then a
// 16-bit code at 20 and a 16-bit message at 22. strnlen keeps a 12-character id that has no
// terminator within bounds. Any other payload size fails the test and returns all zeros.
TradeResult DecodeResult(const std::string& payload)
{
    TradeResult result;
    EXPECT_EQ(payload.size(), 24u);
    if (payload.size() == 24) {
        result.billId = std::string(payload.data(), strnlen(payload.data(), 12));
        std::memcpy(&result.price, payload.data() + 12, 8);
        std::memcpy(&result.code, payload.data() + 20, 2);
        std::memcpy(&result.message, payload.data() + 22, 2);
    }
    return result;
}

// One request channel to the server, keeping every push it receives.
struct Channel
{
    // pushes keeps every unsolicited message in arrival order until Push takes it out.
    TIPClientTrading client;
    std::deque<std::pair<uint16_t, std::string>> pushes;

    // Compression, host and port are all set before SetActive(true) activates the client.
    explicit Channel(quint16 port)
    {
        client.Compress = true;
        client.RemoteHost = QStringLiteral("127.0.0.1");
        client.RemotePort = port;
        client.OnPush = [this](TIPClientTrading&, uint16_t command, const char* data, size_t size) {
            pushes.emplace_back(command, std::string(data, size));
        };
        client.SetActive(true);
    }

    // A synchronous request that returns the reply word. A failed send is reported as a test
    // failure, and the word then stays 0.
    uint16_t Request(uint16_t command, const std::string& payload, std::string* reply = nullptr)
    {
        uint16_t word = 0;
        std::string data;
        EXPECT_TRUE(client.SendRequest(command, payload.data(), payload.size(), word, data)) << command;
        if (reply) {
            *reply = data;
        }
        return word;
    }

    // Takes the first push of `command` (waiting for it) and returns its payload.
    std::optional<std::string> Push(uint16_t command, int timeoutMs = 5000)
    {
        std::optional<std::string> found;
        WaitUntil(
            [&] {
                for (auto it = pushes.begin(); it != pushes.end(); ++it) {
                    if (it->first == command) {
                        found = it->second;
                        pushes.erase(it);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Sends a customer record carrying only the id, the password digest and itype. The error
    // number is filled only when the reply word is kError, and is 0 otherwise.
    uint16_t Login(const std::string& custId, const std::string& password, int32_t itype, uint32_t* error = nullptr)
    {
        TCustomerItem customer;
        customer.CustId = custId;
        customer.password = PasswordDigest(password);
        customer.itype = itype;
        std::string reply;
        uint16_t word = Request(306, Encode(customer), &reply);
        if (error) {
            *error = word == kError ? ErrorNumber(reply) : 0;
        }
        return word;
    }

    // The reply word must echo 301 before the single customer record is decoded.
    TCustomerItem Customer(const std::string& custId)
    {
        std::string reply;
        EXPECT_EQ(Request(301, custId, &reply), 301);
        return DecodeOne<TCustomerItem>(reply);
    }

    // Queries the customer's bills in one state. The tests use 1 for open positions and 2 for
    // pending orders.
    std::vector<TCustBillItem> Bills(const std::string& custId, int32_t state)
    {
        TCustBill_Query query;
        query.CustId = custId;
        query.CustiType = -1;
        query.subCust = 1;
        query.BillState = state;
        std::string reply;
        EXPECT_EQ(Request(6021, Encode(query), &reply), 6021);
        return DecodeAll<TCustBillItem>(reply);
    }
};

// The order is always for customer 800001, with a 100000 unit size and leverage 100, so Amount =
// qty × 100000 (2 lots → 200000). State is 1 for "MO" and 2 for any other kind.
TCustBillItem Order(const std::string& symbol, int32_t itype, const std::string& stype, int32_t qty, double price)
{
    TCustBillItem bill;
    bill.CustId = "800001";
    bill.Symbol = symbol;
    bill.itype = itype;
    bill.stype = stype;
    bill.Qty = qty;
    bill.UnitSize = 100000;
    bill.Amount = qty * 100000;
    bill.OpenPrice = price;
    bill.Leverage = 100;
    bill.State = stype == "MO" ? 1 : 2;
    return bill;
}

// Each test starts its own server process, so accounts, prices and bills never carry over from one
// test to the next.
class Kmxsim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(sim.Start({}, &error)) << error.toStdString();
        // Tests set every price they rely on themselves.
        ASSERT_EQ(sim.Control("pause"), "ok");
    }

    // A logged-in customer channel of the practice account, with the welcome mail taken.
    std::unique_ptr<Channel> LoggedIn()
    {
        // Login must answer 103. Taking the 6514 mail here keeps it from being mistaken for a push
        // that a later test waits for.
        auto channel = std::make_unique<Channel>(sim.tradePort);
        EXPECT_EQ(channel->Login("800001", "demo", 0), 103);
        EXPECT_TRUE(channel->Push(6514).has_value());
        return channel;
    }

    SimProcess sim;
};

} // namespace

// The same number 900001 succeeds with itype 1 but is refused as unknown (20003) with itype 0. A
// successful login is followed by a mail push addressed to that customer.
TEST_F(Kmxsim, LoginAcceptsOnlyAKnownAccountWithItsPassword)
{
    struct Case
    {
        const char* name;
        const char* custId;
        const char* password;
        int32_t itype;
        uint16_t word;
        uint32_t error;
    } cases[] = {
        {"practice account", "800001", "demo", 0, 103, 0},
        {"live account", "900001", "demo", 1, 103, 0},
        {"wrong password", "800001", "nope", 0, kError, 20005},
        {"unknown account", "123456", "demo", 0, kError, 20003},
        {"live number as practice", "900001", "demo", 0, kError, 20003},
        {"empty account", "", "demo", 0, kError, 20002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new connection, so one case's login state cannot affect the next.
        Channel channel(sim.tradePort);
        uint32_t error = 0;
        EXPECT_EQ(channel.Login(c.custId, c.password, c.itype, &error), c.word);
        EXPECT_EQ(error, c.error);
        if (c.word == 103) {
            auto mail = channel.Push(6514);
            ASSERT_TRUE(mail.has_value());
            EXPECT_EQ(DecodeOne<TMailItem>(*mail).mailto, c.custId);
        }
    }
}

// Before login, the server refuses a known request (301 with 30006) as well as an unknown command
// (4242 with 10001). The only answered request is 65535, which comes back with its own word even
// with a 1024-byte zero payload.
TEST_F(Kmxsim, NothingButLoginBeforeLogin)
{
    Channel channel(sim.tradePort);
    std::string reply;
    EXPECT_EQ(channel.Request(301, "800001", &reply), kError);
    EXPECT_EQ(ErrorNumber(reply), 30006u);
    EXPECT_EQ(channel.Request(2012, {}, &reply), kError);
    EXPECT_EQ(channel.Request(4242, {}, &reply), kError);
    EXPECT_EQ(ErrorNumber(reply), 10001u);
    EXPECT_EQ(channel.Request(65535, std::string(1024, '\0')), 65535);
}

// Walks through the requests made after login and checks that each reply decodes into the expected
// records.
TEST_F(Kmxsim, AnswersTheLoadingRequests)
{
    auto channel = LoggedIn();
    std::string reply;

    ASSERT_EQ(channel->Request(2041, {}, &reply), 2041);
    std::vector<TSYSParamItem> params = DecodeAll<TSYSParamItem>(reply);
    std::vector<std::string> names;
    for (const auto& param : params) {
        names.push_back(param.ParamId);
    }
    for (const char* name : {"ServerTimeZone", "PendBillUseMrg", "BatchCloseAll", "DisablePendBill",
                             "Account_ForceSell", "SYSBalancePF"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }

    ASSERT_EQ(channel->Request(2001, "root", &reply), 2001);
    EXPECT_EQ(DecodeOne<TCompanyItem>(reply).CompId, "root");

    TCustomerItem customer = channel->Customer("800001");
    EXPECT_EQ(customer.CustId, "800001");
    EXPECT_EQ(customer.itype, 0);
    EXPECT_EQ(customer.bCanTrade, 1);
    EXPECT_GT(customer.Balance, 0);
    EXPECT_DOUBLE_EQ(customer.Equity, customer.Balance);

    ASSERT_EQ(channel->Request(2001, customer.CompId, &reply), 2001);
    TCompanyItem company = DecodeOne<TCompanyItem>(reply);
    EXPECT_FALSE(company.QtyList.empty());
    // The company's password is not sent over a customer login, whereas the company login test
    // further down does receive its digest.
    EXPECT_TRUE(company.Password.empty());

    ASSERT_EQ(channel->Request(2012, {}, &reply), 2012);
    std::vector<TProductItem> products = DecodeAll<TProductItem>(reply);
    int tradable = 0;
    int references = 0;
    for (const auto& product : products) {
        (product.Seq < 1000 ? tradable : references) += 1;
        EXPECT_GT(product.Bid, 0) << product.Symbol;
        EXPECT_NEAR(product.Ask - product.Bid, product.Pips * product.dUnit, 1e-9) << product.Symbol;
    }
    EXPECT_GE(tradable, 8);
    EXPECT_EQ(references, 2);

    ASSERT_EQ(channel->Request(2501, customer.CompId, &reply), 2501);
    std::vector<TCompParamItem> compParams = DecodeAll<TCompParamItem>(reply);
    EXPECT_TRUE(std::any_of(compParams.begin(), compParams.end(), [](const auto& p) { return p.CanTrade == 0; }));

    EXPECT_TRUE(channel->Bills("800001", 1).empty());
    EXPECT_TRUE(channel->Bills("800001", 2).empty());
    // Another customer's data is not served.
    EXPECT_EQ(channel->Request(301, "900001", &reply), kError);
}

// Any frame that is not type 401, is empty, or is not a whole number of quote records counts as
// bad. At least ten quotes must arrive even though the fixture has paused the random walk.
TEST_F(Kmxsim, QuotesStreamAndFollowThePriceCommand)
{
    TIPClientX link;
    link.Compress = true;
    link.RemoteHost = QStringLiteral("127.0.0.1");
    link.RemotePort = sim.tickPort;
    std::vector<TQuoteRecord> quotes;
    int badFrames = 0;
    link.OnClientRecvDataX = [&](TIPClientX&, const QString&, int, uint16_t type, const char* data, size_t size) {
        if (type != 401 || size == 0 || size % TQuoteRecord::kSize != 0) {
            ++badFrames;
            return;
        }
        for (size_t offset = 0; offset < size; offset += TQuoteRecord::kSize) {
            quotes.push_back(TQuoteRecord::Decode(data + offset));
        }
    };
    link.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return quotes.size() >= 10; }));
    EXPECT_EQ(badFrames, 0);

    quotes.clear();
    ASSERT_EQ(sim.Control("price EURUSD 1.2345 1.2347"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return !quotes.empty(); }));
    EXPECT_EQ(quotes.front().Symbol(), "EURUSD");
    EXPECT_DOUBLE_EQ(quotes.front().bid, 1.2345);
    EXPECT_DOUBLE_EQ(quotes.front().ask, 1.2347);
    EXPECT_GE(quotes.front().high, 1.2345);

    // The command is rejected when the ask is below the bid or when the symbol is unknown, and the
    // reply states the reason.
    EXPECT_EQ(sim.Control("price EURUSD 1.3 1.2"), "error: bid and ask must be positive with ask not below bid");
    EXPECT_EQ(sim.Control("price NOPE 1 2"), "error: unknown symbol NOPE");

    // The random walk resumes.
    quotes.clear();
    ASSERT_EQ(sim.Control("resume"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return quotes.size() >= 10; }));
}

// The order is posted without waiting for a reply. Its result then arrives as push 5302, followed
// by the bill (5105) and the account (301). Margin is 200000 / 100 × 1.1001 = 2200.2.
TEST_F(Kmxsim, MarketOrderIsFilledPushedAndClosedInParts)
{
    auto channel = LoggedIn();
    ASSERT_EQ(sim.Control("price EURUSD 1.1000 1.1002"), "ok");
    const double balance = channel->Customer("800001").Balance;

    ASSERT_TRUE(channel->client.PostRequest(5301, Encode(Order("EURUSD", 1, "MO", 2, 1.1002)).data(),
                                            Encode(Order("EURUSD", 1, "MO", 2, 1.1002)).size()));
    auto result = channel->Push(5302);
    ASSERT_TRUE(result.has_value());
    TradeResult opened = DecodeResult(*result);
    EXPECT_EQ(opened.code, 5001);
    EXPECT_DOUBLE_EQ(opened.price, 1.1002);
    auto pushed = channel->Push(5105);
    ASSERT_TRUE(pushed.has_value());
    TCustBillItem bill = DecodeOne<TCustBillItem>(*pushed);
    EXPECT_EQ(bill.BillId, opened.billId);
    EXPECT_EQ(bill.State, 1);
    EXPECT_EQ(bill.Amount, 200000);
    EXPECT_DOUBLE_EQ(bill.OpenPrice, 1.1002);
    EXPECT_NEAR(bill.usedMrg, 200000 / 100.0 * 1.1001, 0.01);
    auto account = channel->Push(301);
    ASSERT_TRUE(account.has_value());
    EXPECT_NEAR(DecodeOne<TCustomerItem>(*account).usedMrg, bill.usedMrg, 0.01);

    // Close half at the bid, then the rest.
    ASSERT_EQ(sim.Control("price EURUSD 1.1050 1.1052"), "ok");
    TCustBillItem close = bill;
    // A close is a new "CT" bill on the opposite side that names the position through RefBillId.
    // The BillId is cleared so it is not taken as that position.
    close.BillId.clear();
    close.RefBillId = bill.BillId;
    close.stype = "CT";
    close.itype = 0;
    close.Qty = 1;
    close.Amount = 100000;
    std::string payload = Encode(close);
    ASSERT_TRUE(channel->client.PostRequest(5304, payload.data(), payload.size()));
    result = channel->Push(5305);
    ASSERT_TRUE(result.has_value());
    // The close fills at the bid 1.1050. The profit is (1.1050 − 1.1002) × 100000 = 480, and the
    // position stays open with CloseAmount 100000.
    TradeResult closed = DecodeResult(*result);
    EXPECT_EQ(closed.code, 5001);
    EXPECT_DOUBLE_EQ(closed.price, 1.1050);
    pushed = channel->Push(5105);
    ASSERT_TRUE(pushed.has_value());
    bill = DecodeOne<TCustBillItem>(*pushed);
    EXPECT_EQ(bill.State, 1);
    EXPECT_EQ(bill.CloseAmount, 100000);
    auto trade = channel->Push(5108);
    ASSERT_TRUE(trade.has_value());
    TCustHistoryItem history = DecodeOne<TCustHistoryItem>(*trade);
    EXPECT_EQ(history.OPENBILLID, bill.BillId);
    EXPECT_EQ(history.AMOUNT, 100000);
    EXPECT_NEAR(history.MTMPL, 480.0, 1e-6);

    // The same payload closes the remaining 100000, which sets State 3. The balance rises by 2 ×
    // 480 = 960, and the used margin returns to 0.
    ASSERT_TRUE(channel->client.PostRequest(5304, payload.data(), payload.size()));
    ASSERT_TRUE(channel->Push(5305).has_value());
    pushed = channel->Push(5105);
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(DecodeOne<TCustBillItem>(*pushed).State, 3);
    EXPECT_TRUE(channel->Bills("800001", 1).empty());
    TCustomerItem after = channel->Customer("800001");
    EXPECT_NEAR(after.Balance, balance + 960.0, 1e-6);
    EXPECT_DOUBLE_EQ(after.usedMrg, 0);

    // A third close finds the position gone.
    ASSERT_TRUE(channel->client.PostRequest(5304, payload.data(), payload.size()));
    result = channel->Push(5305);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(DecodeResult(*result).code, 5002);
    EXPECT_EQ(DecodeResult(*result).message, 30010);
}

// Each refused order must be answered with code 5002 and its message number. 400 lots is within
// the 501-lot limit but is refused for margin.
TEST_F(Kmxsim, RefusedOrdersCarryTheirMessageNumber)
{
    auto channel = LoggedIn();
    ASSERT_EQ(sim.Control("price EURUSD 1.1000 1.1002"), "ok");
    struct Case
    {
        const char* name;
        TCustBillItem order;
        uint16_t message;
    } cases[] = {
        {"unknown product", Order("NOPE", 1, "MO", 1, 0), 30005},
        {"not offered to the company", Order("XAGUSD", 1, "MO", 1, 0), 30005},
        {"reference price", Order("USDX", 1, "MO", 1, 0), 30005},
        {"no quantity", Order("EURUSD", 1, "MO", 0, 1.1002), 30007},
        {"above the lot limit", Order("EURUSD", 1, "MO", 501, 1.1002), 30030},
        {"margin not covered", Order("EURUSD", 1, "MO", 400, 1.1002), 30008},
        {"price moved away", Order("EURUSD", 1, "MO", 1, 1.0500), 30015},
        {"unknown order kind", Order("EURUSD", 1, "XX", 1, 1.1002), 30002},
        {"stop entry below the market", Order("EURUSD", 1, "ES", 1, 1.0900), 30009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string payload = Encode(c.order);
        ASSERT_TRUE(channel->client.PostRequest(5301, payload.data(), payload.size()));
        auto result = channel->Push(5302);
        ASSERT_TRUE(result.has_value());
        TradeResult outcome = DecodeResult(*result);
        EXPECT_EQ(outcome.code, 5002);
        EXPECT_EQ(outcome.message, c.message);
    }
    EXPECT_TRUE(channel->Bills("800001", 1).empty());
    // No refused order may have produced a position, and no bill push may be at the front of the
    // queue.
    EXPECT_TRUE(channel->pushes.empty() || channel->pushes.front().first != 5105);
}

// 1.1100 becomes a stop entry and 1.0800 a limit entry, each with a stop 50 points below its price
// (1.1050 and 1.0750). Each is confirmed with 5001 and a pending-bill push in State 2.
TEST_F(Kmxsim, PendingOrderFillsWhenThePriceReachesItAndCanBeCancelled)
{
    auto channel = LoggedIn();
    ASSERT_EQ(sim.Control("price EURUSD 1.1000 1.1002"), "ok");
    for (double price : {1.1100, 1.0800}) {
        TCustBillItem order = Order("EURUSD", 1, price > 1.1 ? "ES" : "EL", 1, price);
        order.Stop = price - 0.0050;
        std::string payload = Encode(order);
        ASSERT_TRUE(channel->client.PostRequest(5301, payload.data(), payload.size()));
        auto result = channel->Push(5302);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(DecodeResult(*result).code, 5001);
        auto pushed = channel->Push(5106);
        ASSERT_TRUE(pushed.has_value());
        EXPECT_EQ(DecodeOne<TCustBillItem>(*pushed).State, 2);
    }
    std::vector<TCustBillItem> pending = channel->Bills("800001", 2);
    ASSERT_EQ(pending.size(), 2u);
    // The bill list's order is not relied on; the two orders are told apart by their entry prices.
    const TCustBillItem stopEntry = pending[0].OpenPrice > 1.1 ? pending[0] : pending[1];
    const TCustBillItem limitEntry = pending[0].OpenPrice > 1.1 ? pending[1] : pending[0];

    // The buy stop entry fills once the ask reaches its price, at that ask.
    ASSERT_EQ(sim.Control("price EURUSD 1.1098 1.1100"), "ok");
    // When the ask reaches 1.1100, result push 5303 arrives first, then the pending bill leaves
    // State 2, and then the new position arrives in State 1.
    auto fill = channel->Push(5303);
    ASSERT_TRUE(fill.has_value());
    TradeResult filled = DecodeResult(*fill);
    EXPECT_EQ(filled.code, 5001);
    EXPECT_EQ(filled.billId, stopEntry.BillId);
    EXPECT_DOUBLE_EQ(filled.price, 1.1100);
    auto leftPending = channel->Push(5106);
    ASSERT_TRUE(leftPending.has_value());
    EXPECT_NE(DecodeOne<TCustBillItem>(*leftPending).State, 2);
    auto opened = channel->Push(5105);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(DecodeOne<TCustBillItem>(*opened).State, 1);
    EXPECT_EQ(channel->Bills("800001", 1).size(), 1u);

    // The limit entry is cancelled; a second cancel finds nothing.
    std::string reply;
    // A cancel is answered directly with reply word 101 and a trade result. The cancelled order is
    // pushed in State 4.
    ASSERT_EQ(channel->Request(5203, Encode(limitEntry), &reply), 101);
    EXPECT_EQ(DecodeResult(reply).code, 5001);
    auto cancelled = channel->Push(5106);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(DecodeOne<TCustBillItem>(*cancelled).State, 4);
    // Cancelling the same order again gives 30009. Cancelling the filled stop entry gives 30011.
    ASSERT_EQ(channel->Request(5203, Encode(limitEntry), &reply), 101);
    EXPECT_EQ(DecodeResult(reply).code, 5002);
    EXPECT_EQ(DecodeResult(reply).message, 30009);
    // The filled one can no longer be cancelled.
    ASSERT_EQ(channel->Request(5203, Encode(stopEntry), &reply), 101);
    EXPECT_EQ(DecodeResult(reply).message, 30011);
    EXPECT_TRUE(channel->Bills("800001", 2).empty());
}

// A sell is opened at the bid 1.1000 and then modified through request 5205, which is answered
// with word 101 and a trade result.
TEST_F(Kmxsim, StopLossAndTakeProfitCloseThePosition)
{
    auto channel = LoggedIn();
    ASSERT_EQ(sim.Control("price EURUSD 1.1000 1.1002"), "ok");
    std::string payload = Encode(Order("EURUSD", 0, "MO", 1, 1.1000));
    ASSERT_TRUE(channel->client.PostRequest(5301, payload.data(), payload.size()));
    ASSERT_TRUE(channel->Push(5302).has_value());
    auto pushed = channel->Push(5105);
    ASSERT_TRUE(pushed.has_value());
    TCustBillItem sell = DecodeOne<TCustBillItem>(*pushed);

    // A sell's stop lies above the ask; one too close is refused, a proper one set.
    std::string reply;
    // 1.1005 is only 3 points above the ask of 1.1002, so the stop is refused with 30009. 1.1050
    // is accepted.
    sell.Stop = 1.1005;
    ASSERT_EQ(channel->Request(5205, Encode(sell), &reply), 101);
    EXPECT_EQ(DecodeResult(reply).message, 30009);
    sell.Stop = 1.1050;
    sell.Limit = 1.0900;
    ASSERT_EQ(channel->Request(5205, Encode(sell), &reply), 101);
    EXPECT_EQ(DecodeResult(reply).code, 5001);
    pushed = channel->Push(5105);
    ASSERT_TRUE(pushed.has_value());
    EXPECT_DOUBLE_EQ(DecodeOne<TCustBillItem>(*pushed).Stop, 1.1050);

    // An ask of 1.1051 passes the stop of 1.1050, and the sell closes at that ask. The loss is
    // (1.1000 − 1.1051) × 100000 = −510.
    ASSERT_EQ(sim.Control("price EURUSD 1.1049 1.1051"), "ok");
    auto result = channel->Push(5306);
    ASSERT_TRUE(result.has_value());
    TradeResult closed = DecodeResult(*result);
    EXPECT_EQ(closed.code, 5001);
    EXPECT_DOUBLE_EQ(closed.price, 1.1051);
    pushed = channel->Push(5105);
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(DecodeOne<TCustBillItem>(*pushed).State, 3);
    auto trade = channel->Push(5108);
    ASSERT_TRUE(trade.has_value());
    EXPECT_NEAR(DecodeOne<TCustHistoryItem>(*trade).MTMPL, -510.0, 1e-6);
    EXPECT_TRUE(channel->Bills("800001", 1).empty());
}

// Two 25-lot buys hold 5,000,000 in total. At a bid of 1.0950 the loss is (1.0950 − 1.1002) ×
// 5,000,000 = −26,000, which leaves the ratio above 70. At 1.0850 the loss is −76,000, and both
// positions close at that bid.
TEST_F(Kmxsim, ForcedLiquidationBelowTheRiskRatio)
{
    auto channel = LoggedIn();
    ASSERT_EQ(sim.Control("price EURUSD 1.1000 1.1002"), "ok");
    for (int i = 0; i < 2; ++i) {
        std::string payload = Encode(Order("EURUSD", 1, "MO", 25, 1.1002));
        ASSERT_TRUE(channel->client.PostRequest(5301, payload.data(), payload.size()));
        auto result = channel->Push(5302);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(DecodeResult(*result).code, 5001);
    }
    // A loss that keeps the ratio above 70 % changes nothing.
    ASSERT_EQ(sim.Control("price EURUSD 1.0950 1.0952"), "ok");
    EXPECT_EQ(channel->Bills("800001", 1).size(), 2u);
    TCustomerItem customer = channel->Customer("800001");
    EXPECT_GT(customer.GetRiskRatio(), 70);

    ASSERT_EQ(sim.Control("price EURUSD 1.0850 1.0852"), "ok");
    for (int i = 0; i < 2; ++i) {
        auto result = channel->Push(5306);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(DecodeResult(*result).code, 5001);
        EXPECT_DOUBLE_EQ(DecodeResult(*result).price, 1.0850);
    }
    EXPECT_TRUE(channel->Bills("800001", 1).empty());
    customer = channel->Customer("800001");
    EXPECT_DOUBLE_EQ(customer.usedMrg, 0);
    EXPECT_NEAR(customer.Balance, customer.Equity, 1e-6);
}

// An empty registration is refused with 20101. With a first name and an email, an account is
// created whose reply carries no password. The new account logs in with its own number as the
// password, and its stored first name is returned.
TEST_F(Kmxsim, RegistrationCreatesAPracticeAccountWhoseNumberIsItsPassword)
{
    Channel channel(sim.tradePort);
    TCustomerItem request;
    request.itype = 0;
    std::string reply;
    EXPECT_EQ(channel.Request(303, Encode(request), &reply), kError);
    EXPECT_EQ(ErrorNumber(reply), 20101u);

    request.FirstName = "Trader";
    request.Email = "t@example.org";
    ASSERT_EQ(channel.Request(303, Encode(request), &reply), 101);
    TCustomerItem created = DecodeOne<TCustomerItem>(reply);
    ASSERT_FALSE(created.CustId.empty());
    EXPECT_NE(created.CustId, "800001");
    EXPECT_TRUE(created.password.empty());

    Channel other(sim.tradePort);
    EXPECT_EQ(other.Login(created.CustId, created.CustId, 0), 103);
    EXPECT_EQ(other.Customer(created.CustId).FirstName, "Trader");
}

// The payload is 41 bytes: the customer id from offset 0 and the digest from offset 21. Changing
// another customer's password gives 20006, and a text that is not a digest is refused. After the
// change, the old password gives 20005 and the new one logs in.
TEST_F(Kmxsim, PasswordChangeTakesEffectForTheNextLogin)
{
    auto channel = LoggedIn();
    auto payloadFor = [](const std::string& custId, const std::string& digest) {
        std::string payload(41, '\0');
        std::memcpy(payload.data(), custId.data(), custId.size());
        std::memcpy(payload.data() + 21, digest.data(), digest.size());
        return payload;
    };
    std::string reply;
    EXPECT_EQ(channel->Request(20, payloadFor("900001", PasswordDigest("x")), &reply), kError);
    EXPECT_EQ(ErrorNumber(reply), 20006u);
    EXPECT_EQ(channel->Request(20, payloadFor("800001", "not a digest"), &reply), kError);
    ASSERT_EQ(channel->Request(20, payloadFor("800001", PasswordDigest("secret")), &reply), 101);

    Channel again(sim.tradePort);
    uint32_t error = 0;
    EXPECT_EQ(again.Login("800001", "demo", 0, &error), kError);
    EXPECT_EQ(error, 20005u);
    EXPECT_EQ(again.Login("800001", "secret", 0), 103);
}

// This test speaks raw frames on the history port. Each reply repeats the request's symbol and
// period in a kSize header, followed by 44-byte bars. The 1489-bar cap fits the 65535-byte check,
// since 1489 × 44 = 65516. The double at offset 28 of the last bar must equal the bid 1.2345.
TEST_F(Kmxsim, HistoryBarsForEveryPeriod)
{
    ASSERT_EQ(sim.Control("price EURUSD 1.2345 1.2347"), "ok");
    TIPClientBase link;
    link.Compress = true;
    link.RemoteHost = QStringLiteral("127.0.0.1");
    link.RemotePort = sim.historyPort;
    std::vector<std::string> replies;
    link.OnClientRecvData = [&](TIPClientBase&, const QString&, int, const char* data, size_t size) {
        replies.emplace_back(data, size);
    };
    link.SetActive(true);
    ASSERT_TRUE(link.GetConnected());
    const int periods[] = {1, 5, 15, 30, 60, 240, 1440, 10080, 43200};
    for (int period : periods) {
        SCOPED_TRACE(period);
        replies.clear();
        std::string request = THistoryRequest::Make("EURUSD", period, 4, 8).Payload();
        ASSERT_TRUE(link.SendFrame(request.data(), request.size()));
        ASSERT_TRUE(WaitUntil([&] { return !replies.empty(); }));
        const std::string& reply = replies.front();
        ASSERT_GE(reply.size(), THistoryRequest::kSize);
        EXPECT_EQ(THistoryRequest::SymbolOf(reply.data()), "EURUSD");
        EXPECT_EQ(THistoryRequest::PeriodOf(reply.data()), period);
        const size_t barBytes = reply.size() - THistoryRequest::kSize;
        ASSERT_EQ(barBytes % 44, 0u);
        const size_t count = barBytes / 44;
        EXPECT_GT(count, 0u);
        EXPECT_LE(count, 1489u);
        EXPECT_LE(barBytes, 65535u);
        double close = 0;
        std::memcpy(&close, reply.data() + reply.size() - 44 + 28, 8);
        EXPECT_DOUBLE_EQ(close, 1.2345);
    }
    replies.clear();
    // An unknown symbol is answered with only the header, without any bars.
    std::string unknown = THistoryRequest::Make("NOPE", 60, 4, 8).Payload();
    ASSERT_TRUE(link.SendFrame(unknown.data(), unknown.size()));
    ASSERT_TRUE(WaitUntil([&] { return !replies.empty(); }));
    EXPECT_EQ(replies.front().size(), THistoryRequest::kSize);
    EXPECT_EQ(THistoryRequest::SymbolOf(replies.front().data()), "NOPE");
}

// Each operator command reaches the customer as a push: mail as 6514, the parameter list as 2041
// and the account as 301. The deposit must raise the balance by exactly 250.5.
TEST_F(Kmxsim, OperatorCommandsReachTheLoggedInCustomer)
{
    auto channel = LoggedIn();

    ASSERT_EQ(sim.Control("mail Notice|Markets close early"), "ok");
    auto mail = channel->Push(6514);
    ASSERT_TRUE(mail.has_value());
    EXPECT_EQ(DecodeOne<TMailItem>(*mail).subject, "Notice");

    ASSERT_EQ(sim.Control("param DisablePendBill 1"), "ok");
    auto params = channel->Push(2041);
    ASSERT_TRUE(params.has_value());
    bool found = false;
    for (const auto& param : DecodeAll<TSYSParamItem>(*params)) {
        found = found || (param.ParamId == "DisablePendBill" && param.ParamValue == "1");
    }
    EXPECT_TRUE(found);

    const double balance = channel->Customer("800001").Balance;
    ASSERT_EQ(sim.Control("deposit 800001 250.5"), "ok");
    auto account = channel->Push(301);
    ASSERT_TRUE(account.has_value());
    EXPECT_NEAR(DecodeOne<TCustomerItem>(*account).Balance, balance + 250.5, 1e-6);
    EXPECT_EQ(sim.Control("deposit 123 5"), "error: unknown account 123");
    EXPECT_EQ(sim.Control("frobnicate"), "error: unknown command frobnicate");

    // The forced end: the session is over for the server as well.
    ASSERT_EQ(sim.Control("kick 800001"), "ok");
    ASSERT_TRUE(channel->Push(108).has_value());
    std::string reply;
    EXPECT_EQ(channel->Request(301, "800001", &reply), kError);
    EXPECT_EQ(ErrorNumber(reply), 30006u);
    EXPECT_EQ(sim.Control("kick 800001"), "error: account 800001 is not logged in");
}

// On the logged-in channel, an unknown command gives 10001, an undecodable login is refused, and a
// malformed 5205 is answered 101 with code 5002.
TEST_F(Kmxsim, BadInputNeitherCrashesTheServerNorDisturbsOthers)
{
    auto channel = LoggedIn();
    std::string reply;
    EXPECT_EQ(channel->Request(4242, "junk", &reply), kError);
    EXPECT_EQ(ErrorNumber(reply), 10001u);
    EXPECT_EQ(channel->Request(306, "\x01\x02", &reply), kError);
    EXPECT_EQ(channel->Request(5205, std::string(3, '\xff'), &reply), 101);
    EXPECT_EQ(DecodeResult(reply).code, 5002);

    const QByteArray garbage[] = {
        QByteArray("no compression header SendOK"),
        QByteArray("\xff\xff\xff\x7f", 4) + QByteArray("xxxxxxxxxxSendOK"),
        QByteArray("\x10\x00\x00\x00", 4) + QByteArray("\x78\x9c\x01\x02SendOK", 10),
        QByteArray("half a frame without its end"),
    };
    // Each malformed byte sequence is written on its own connection to each of the three ports,
    // and the socket is then aborted.
    for (quint16 port : {sim.tradePort, sim.tickPort, sim.historyPort}) {
        for (const QByteArray& bytes : garbage) {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            ASSERT_TRUE(socket.waitForConnected(2000));
            socket.write(bytes);
            socket.waitForBytesWritten(1000);
            socket.abort();
        }
    }
    // The logged-in channel and a new one still work.
    EXPECT_EQ(channel->Customer("800001").CustId, "800001");
    Channel other(sim.tradePort);
    EXPECT_EQ(other.Login("900001", "demo", 1), 103);
    EXPECT_TRUE(sim.Running());
}

// A 3-lot position is opened, then the server quits with exit code 0. The second process, started
// with the same state file, must return that bill with Amount 300000 and a non-zero used margin.
TEST(KmxsimProcess, StateFileKeepsAPositionAcrossARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("state.db"));
    std::string billId;
    {
        SimProcess sim;
        ASSERT_TRUE(sim.Start({QStringLiteral("--state"), state}));
        ASSERT_EQ(sim.Control("pause"), "ok");
        Channel channel(sim.tradePort);
        ASSERT_EQ(channel.Login("800001", "demo", 0), 103);
        std::string payload = Encode(Order("EURUSD", 1, "MO", 3, 0));
        ASSERT_TRUE(channel.client.PostRequest(5301, payload.data(), payload.size()));
        auto result = channel.Push(5302);
        ASSERT_TRUE(result.has_value());
        billId = DecodeResult(*result).billId;
        ASSERT_FALSE(billId.empty());
        ASSERT_EQ(sim.Control("quit"), "ok");
        EXPECT_EQ(sim.WaitForExit(), 0);
    }
    SimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--state"), state}));
    Channel channel(sim.tradePort);
    ASSERT_EQ(channel.Login("800001", "demo", 0), 103);
    std::vector<TCustBillItem> bills = channel.Bills("800001", 1);
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_EQ(bills.front().BillId, billId);
    EXPECT_EQ(bills.front().Amount, 300000);
    EXPECT_GT(channel.Customer("800001").usedMrg, 0);
    // New bills continue the numbering instead of reusing the stored one.
    std::string payload = Encode(Order("EURUSD", 1, "MO", 1, 0));
    ASSERT_TRUE(channel.client.PostRequest(5301, payload.data(), payload.size()));
    auto result = channel.Push(5302);
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(DecodeResult(*result).billId, billId);
}

// Each command line must end the process with exit code 2: 70000 is above the port maximum of
// 65535, "--bogus" is an unknown option, and "--seed" is missing its value.
TEST(KmxsimProcess, RejectsABadCommandLine)
{
    for (QStringList arguments : {QStringList{QStringLiteral("--trade-port"), QStringLiteral("70000")},
                                  QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("--seed")}}) {
        QProcess process;
        process.start(QStringLiteral(KMX_SIM_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2) << arguments.join(' ').toStdString();
    }
}

// With BatchCloseAll 0, the close-all request is refused with 30013 and both positions remain.
// With BatchCloseAll 1, two 5305 results with code 5001 close them both. The payload is the 6-byte
// id without a terminator.
TEST_F(Kmxsim, CloseAllFollowsBatchCloseAll)
{
    auto channel = LoggedIn();
    ASSERT_EQ(sim.Control("price EURUSD 1.1000 1.1002"), "ok");
    for (const char* symbol : {"EURUSD", "GBPUSD"}) {
        std::string payload = Encode(Order(symbol, 1, "MO", 1, 0));
        ASSERT_TRUE(channel->client.PostRequest(5301, payload.data(), payload.size()));
        auto result = channel->Push(5302);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(DecodeResult(*result).code, 5001);
    }
    ASSERT_EQ(sim.Control("param BatchCloseAll 0"), "ok");
    ASSERT_TRUE(channel->client.PostRequest(5307, "800001", 6));
    auto refused = channel->Push(5305);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(DecodeResult(*refused).message, 30013);
    EXPECT_EQ(channel->Bills("800001", 1).size(), 2u);

    ASSERT_EQ(sim.Control("param BatchCloseAll 1"), "ok");
    ASSERT_TRUE(channel->client.PostRequest(5307, "800001", 6));
    for (int i = 0; i < 2; ++i) {
        auto result = channel->Push(5305);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(DecodeResult(*result).code, 5001);
    }
    EXPECT_TRUE(channel->Bills("800001", 1).empty());

    // Both closed trades are found by the history query; a range before them finds none.
    TCustBill_Query query;
    query.CustId = "800001";
    query.CustiType = -1;
    std::string reply;
    ASSERT_EQ(channel->Request(6022, Encode(query), &reply), 6022);
    EXPECT_EQ(DecodeAll<TCustHistoryItem>(reply).size(), 2u);
    query.dtStart = 1000;
    query.dtEnd = 2000;
    ASSERT_EQ(channel->Request(6022, Encode(query), &reply), 6022);
    EXPECT_TRUE(reply.empty());
}

// Request 322 checks the company's password digest: a wrong one gives 20005. After a successful
// company login, the company record includes its digest and products can be read, but a customer
// record is refused.
TEST_F(Kmxsim, CompanyLoginSeesItsCompanyButNoCustomer)
{
    Channel channel(sim.tradePort);
    TCompanyItem company;
    company.CompId = "demo";
    company.Password = PasswordDigest("wrong");
    std::string reply;
    EXPECT_EQ(channel.Request(322, Encode(company), &reply), kError);
    EXPECT_EQ(ErrorNumber(reply), 20005u);
    company.Password = PasswordDigest("demo");
    ASSERT_EQ(channel.Request(322, Encode(company), &reply), 103);
    ASSERT_EQ(channel.Request(2001, "demo", &reply), 2001);
    EXPECT_EQ(DecodeOne<TCompanyItem>(reply).Password, PasswordDigest("demo"));
    EXPECT_EQ(channel.Request(2012, {}, &reply), 2012);
    EXPECT_EQ(channel.Request(301, "800001", &reply), kError);
}

// A 4096-byte file of 'x' given as the state file must stop the process with exit code 1. Nothing
// may be written to standard output, and standard error must name the file.
TEST(KmxsimProcess, RefusesAStateFileThatIsNotOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("state.db"));
    QFile file(state);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    QProcess process;
    process.start(QStringLiteral(KMX_SIM_PROGRAM),
                  {QStringLiteral("--trade-port"), QStringLiteral("0"), QStringLiteral("--tick-port"),
                   QStringLiteral("0"), QStringLiteral("--history-port"), QStringLiteral("0"),
                   QStringLiteral("--state"), state});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(process.readAllStandardError().contains("state.db"));
}
