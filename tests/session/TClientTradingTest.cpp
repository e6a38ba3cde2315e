// The command set against a scripted trade server on loopback that plays exact frames.

#include "TClientTrading.h"

#include "../common/TestEventLoop.h"
#include "GbkText.h"
#include "LogCapture.h"
#include "TClientConfig.h"
#include "TCompParams.h"
#include "TCompanyItem.h"
#include "TCustBillSumms.h"
#include "TCustBill_Query.h"
#include "TCustBills.h"
#include "TCustFundSumms.h"
#include "TCustFund_Query.h"
#include "TCustFunds.h"
#include "TCustHistorys.h"
#include "TCustomerItem.h"
#include "TFrameServer.h"
#include "TIPClientTrading.h"
#include "TMails.h"
#include "TOrderResultReceiver.h"
#include "TProducts.h"
#include "TSYSParams.h"
#include "TSYSResources.h"
#include "TSerializer.h"
#include "TTickContainer.h"
#include "TTradeResult.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>
#include <map>

using namespace kmx;

namespace {

// Creates one QCoreApplication for every test in the process, unless one already exists.
// SetUpTestSuite calls it before any fixture connects.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "kmx_session_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
    }
}

// One frame as the scripted server split it: the 4-byte id, the 2-byte command and the rest as
// payload.
struct Message
{
    uint32_t id = 0;
    uint16_t command = 0;
    std::string payload;
};

// Puts the id in bytes 0 to 3 and the command in bytes 4 and 5, in host byte order, which is the
// layout the server's parser reads; the payload follows. Build(7, 301, "ab") is 8 bytes.
std::string Build(uint32_t id, uint16_t command, const std::string& payload = {})
{
    std::string bytes(6, '\0');
    std::memcpy(bytes.data(), &id, 4);
    std::memcpy(bytes.data() + 4, &command, 2);
    return bytes + payload;
}

// The four host-order bytes of a signed number, used as the message number that a refusal carries.
std::string Int32Bytes(int32_t value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Encodes each record in argument order into one string, through a fold over the comma operator.
// Encoded(a, b) is the payload of a two-record list.
template <class... Records>
std::string Encoded(const Records&... records)
{
    std::string out;
    (TSerializer::Encode(records, out), ...);
    return out;
}

// A trade result for bill B100 at 1.2345 with the given result code and message number. size cuts
// the encoding short; a size beyond its length leaves it whole.
std::string TradeResult(uint16_t code, uint16_t messageNo, size_t size = TTradeResult::kSize)
{
    TTradeResult r;
    r.BillId = "B100";
    r.Price = 1.2345;
    r.ResultCode = code;
    r.MessageNo = messageNo;
    return r.Encode().substr(0, size);
}

// Every field but id, state and symbol is fixed, so two bills built alike encode to the same
// bytes.
TCustBillItem Bill(const char* id, int32_t state, const char* symbol = "EURUSD")
{
    TCustBillItem b;
    b.BillId = id;
    b.Symbol = symbol;
    b.State = state;
    b.itype = 1;
    b.Amount = 100000;
    b.Qty = 1;
    b.OpenPrice = 1.2;
    return b;
}

// A trade server that records every message and answers each request from `replies` (command ->
// reply word and payload); a command without an entry gets no answer.
struct ScriptedServer
{
    TFrameServer server;
    // Every frame of at least six bytes lands here, posts with id 0 included, so tests can count
    // commands and compare payloads.
    std::vector<Message> requests;
    // Keyed by request command; the value is the reply word and payload sent back.
    std::map<uint16_t, std::pair<uint16_t, std::string>> replies;
    // Runs before the replies table. Returning true marks the frame as handled, so replies is not
    // consulted for it; this lets a test answer late or not at all.
    std::function<bool(TFrameServer::ConnectionId, const Message&)> script; // true: handled

    ScriptedServer()
    {
        server.Compress = true;
        server.OnFrame = [this](TFrameServer::ConnectionId c, const char* data, size_t size) {
            // A shorter frame cannot hold an id and a command, so it is dropped without being
            // recorded.
            if (size < 6) {
                return; // keep-alive
            }
            Message m;
            std::memcpy(&m.id, data, 4);
            std::memcpy(&m.command, data + 4, 2);
            m.payload.assign(data + 6, size - 6);
            requests.push_back(m);
            if (script && script(c, m)) {
                return;
            }
            auto it = replies.find(m.command);
            // Requests with id 0 are posts and never get a reply. A reply echoes the request's id
            // so the client can pair it with the request waiting for it.
            if (it != replies.end() && m.id != 0) {
                Send(c, Build(m.id, it->second.first, it->second.second));
            }
        };
        // Port 0 is passed here; SetUp reads the actual port back through Port().
        EXPECT_TRUE(server.Listen(QStringLiteral("127.0.0.1"), 0));
    }
    void Send(TFrameServer::ConnectionId c, const std::string& bytes)
    {
        server.SendFrame(c, bytes.data(), bytes.size());
    }
    void Push(uint16_t command, const std::string& payload)
    {
        // An ASSERT_FALSE inside a void helper returns only from the helper, but the failure still
        // marks the test. A push goes to the first connection with id 0.
        ASSERT_FALSE(server.Connections().empty());
        Send(server.Connections().front(), Build(0, command, payload));
    }
    int Count(uint16_t command) const
    {
        int n = 0;
        for (const auto& m : requests) {
            n += m.command == command ? 1 : 0;
        }
        return n;
    }
};

// Keeps a copy of exactly kSize bytes of each trade result it is given, so a caller must pass at
// least that many.
struct Ticket : TOrderResultReceiver
{
    std::vector<std::string> results;
    void OrderResult(const char* data) override { results.emplace_back(data, TTradeResult::kSize); }
};

class ClientTradingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    // server is declared first, so it is already listening when SetUp reads its port. trading is
    // declared last and is therefore destroyed first, before the server, config and resources.
    void SetUp() override
    {
        config.KMX_Host = "127.0.0.1";
        config.Trade_Port = server.server.Port();
        trading.ClientConfig = &config;
        trading.SysResources = &resources;
        // Tests of missing replies lower this so their requests time out quickly.
        trading.Timeout = 3000;
        ASSERT_TRUE(trading.SetActive(true));
    }

    // The language table's text for a message, as the client must show it.
    std::string Text(int number, std::string_view defaultUtf8)
    {
        // Defaults are written in UTF-8 here and converted to GBK, the encoding in which the
        // client's texts are compared.
        return resources.GetMessageText(number, Utf8ToGbk(defaultUtf8));
    }

    ScriptedServer server;
    TClientConfig config;
    TSYSResources resources;
    TClientTrading trading;
};

// Default texts in UTF-8 for messages 10002, 10001, 10003 and 30000, turned into GBK by Text.
constexpr std::string_view kNetwork = "网络连接无效或操作超时网络连接无效或操作超时";
constexpr std::string_view kUnknown = "未知的错误.";
constexpr std::string_view kSerialize = "对象序列化错误";
constexpr std::string_view kTrade = "交易发生未知错误.";

} // namespace

TEST_F(ClientTradingTest, PasswordPayloadIsAlways41BytesWithTheIdCutAtNineteen)
{
    // Word 101 with an empty payload is the accepted reply to command 20.
    server.replies[20] = {101, {}};
    std::string error;
    ASSERT_TRUE(trading.ChangePassword("1234567890123456789", 0, &error, "0123456789abcdef"));
    ASSERT_TRUE(trading.ChangePassword("12345678901234567890123", 5, &error, "fedcba9876543210"));
    ASSERT_EQ(server.requests.size(), 2u);

    // The 41 bytes are: the id in 0 to 18, a terminator at 19, the number argument at 20, the
    // 16-character password from 21 to 36, and zeros after. An id of 23 characters keeps only its
    // first 19.
    std::string expected(41, '\0');
    std::memcpy(expected.data(), "1234567890123456789", 19);
    std::memcpy(expected.data() + 21, "0123456789abcdef", 16);
    EXPECT_EQ(server.requests[0].payload, expected);
    EXPECT_EQ(server.requests[1].payload.size(), 41u);
    EXPECT_EQ(server.requests[1].payload[19], '\0') << "a longer id is cut, the terminator stays";
    EXPECT_EQ(server.requests[1].payload[20], '\5');

    // The server's message number picks the text; a reply without one gets the default.
    resources.GetMessageText(4711, "bad old password");
    // The test relies on the call above having left "bad old password" as the table's text for
    // 4711, the number this refusal carries.
    server.replies[20] = {102, Int32Bytes(4711)};
    EXPECT_FALSE(trading.ChangePassword("1", 0, &error, "x"));
    EXPECT_EQ(error, "bad old password");
    // A refusal with no number falls back to the operation's own default text.
    server.replies[20] = {102, {}};
    EXPECT_FALSE(trading.ChangePassword("1", 0, &error, "x"));
    EXPECT_EQ(error, Utf8ToGbk("修改密码失败"));
}

TEST_F(ClientTradingTest, TradeRepliesAreJudgedByWordSizeAndResultCode)
{
    resources.GetMessageText(7, "seven");
    resources.GetMessageText(8, "eight");
    struct Case
    {
        const char* name;
        uint16_t word;
        std::string payload;
        bool ok;
        std::string error;
    };
    // Only word 101 with a result of exactly kSize bytes and code 5001 succeeds. Any other word
    // fails, even when its result claims success, and takes its text from the result's MessageNo.
    // A result of the wrong size, or none at all, gives message 30000.
    const std::vector<Case> cases = {
        {"success", 101, TradeResult(5001, 0), true, ""},
        {"refused with message 7", 101, TradeResult(5002, 7), false, "seven"},
        {"other word, proper result", 102, TradeResult(5002, 8), false, "eight"},
        {"other word, result claims success", 102, TradeResult(5001, 8), false, "eight"},
        {"other word, no result", 102, "xy", false, Text(30000, kTrade)},
        {"word 101, 23 bytes", 101, TradeResult(5001, 0, 23), false, Text(30000, kTrade)},
        {"word 101, 25 bytes", 101, TradeResult(5001, 0) + "x", false, Text(30000, kTrade)},
    };
    const TCustBillItem bill = Bill("B100", 2);
    // Command 5203 cancels and 5205 modifies. Both send the whole bill as payload, and their
    // replies are judged alike.
    for (uint16_t command : {uint16_t(5203), uint16_t(5205)}) {
        for (const auto& c : cases) {
            server.replies[command] = {c.word, c.payload};
            std::string error;
            const bool ok =
                command == 5203 ? trading.CancelPendingOrder(bill, &error) : trading.ModifyOrder(bill, &error);
            EXPECT_EQ(ok, c.ok) << command << " " << c.name;
            EXPECT_EQ(error, c.error) << command << " " << c.name;
            EXPECT_EQ(server.requests.back().payload, Encoded(bill));
        }
    }
}

TEST_F(ClientTradingTest, OversizedBillFailsBeforeSendingAndPostsCarryIdZero)
{
    TCustBillItem big = Bill("B1", 1);
    // The alias alone is kMaxRecordSize bytes, so with the other fields the record overflows and
    // is refused before anything is sent.
    big.AlertAlias.assign(TClientTrading::kMaxRecordSize, 'a');
    std::string error;
    EXPECT_FALSE(trading.PostNewOrder(big, &error));
    EXPECT_EQ(error, Text(10003, kSerialize));
    error.clear();
    EXPECT_FALSE(trading.CancelPendingOrder(big, &error));
    EXPECT_EQ(error, Text(10003, kSerialize));
    // A query reports the overflow only by returning false; error keeps its earlier text.
    error = "untouched";
    TCustBill_Query query;
    query.Symbol.assign(TClientTrading::kMaxRecordSize, 's');
    TCustBills bills(TCustBills::kOpenPositions);
    EXPECT_FALSE(trading.QueryCustBills(query, bills, &error));
    EXPECT_EQ(error, "untouched") << "queries fail without a text";

    // A record that fills the buffer exactly still goes out.
    TCustBillItem exact = Bill("B2", 1);
    // Filling the alias with the bytes left over makes the record exactly kMaxRecordSize. The
    // ASSERT confirms the assumption that each alias character adds one byte.
    exact.AlertAlias.assign(TClientTrading::kMaxRecordSize - TSerializer::EncodedSize(exact), 'a');
    ASSERT_EQ(TSerializer::EncodedSize(exact), TClientTrading::kMaxRecordSize);

    const TCustBillItem bill = Bill("B3", 1);
    ASSERT_TRUE(trading.PostNewOrder(exact, &error));
    ASSERT_TRUE(trading.PostNewOrder(bill, &error));
    ASSERT_TRUE(trading.PostCloseOrder(bill, &error));
    ASSERT_TRUE(trading.PostCloseAll("C9", &error));
    ASSERT_TRUE(trading.PostAccountRefresh("C9"));
    ASSERT_TRUE(trading.PostIdle());
    // Posts return without a reply, so the test waits until all six frames have reached the
    // server.
    ASSERT_TRUE(test::WaitUntil([&] { return server.requests.size() == 6; }));
    // Every post carries id 0: 5301 new order, 5304 close, 5307 close all and 323 account refresh
    // with the customer id, and 6501 idle with no payload.
    const std::vector<std::pair<uint16_t, std::string>> expected = {
        {5301, Encoded(exact)}, {5301, Encoded(bill)}, {5304, Encoded(bill)}, {5307, "C9"}, {323, "C9"}, {6501, ""}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(server.requests[i].id, 0u) << i;
        EXPECT_EQ(server.requests[i].command, expected[i].first) << i;
        EXPECT_EQ(server.requests[i].payload, expected[i].second) << i;
    }

    // Without a server the posts and the order requests report the network text.
    server.server.Close();
    trading.SetActive(false);
    // Nothing listens on port 1 of the loopback address, so connecting fails.
    config.Trade_Port = 1;
    // ModifyOrder has the same signature as the posts and, like them, must give the network text
    // when no server is there.
    for (auto post : {&TClientTrading::PostNewOrder, &TClientTrading::PostCloseOrder, &TClientTrading::ModifyOrder}) {
        error.clear();
        EXPECT_FALSE((trading.*post)(bill, &error));
        EXPECT_EQ(error, Text(10002, kNetwork));
    }
    EXPECT_FALSE(trading.PostCloseAll("C9", &error));
    EXPECT_FALSE(trading.PostIdle());
}

TEST_F(ClientTradingTest, LoginTriesThreeTimesAndStopsAtTheFirstReply)
{
    TCustomerItem customer;
    customer.CustId = "8001";
    customer.password = "0123456789abcdef";
    customer.itype = 1;
    trading.Customer = &customer;
    // A short timeout keeps the two unanswered attempts brief.
    trading.Timeout = 150;
    int logins = 0;
    // Swallows every 306 so the replies table is bypassed, and answers only the third with word
    // 103 and the request's id.
    server.script = [&](TFrameServer::ConnectionId c, const Message& m) {
        if (m.command == 306 && ++logins == 3) {
            server.Send(c, Build(m.id, 103));
        }
        return m.command == 306;
    };
    const std::string payload = Encoded(customer);
    int errorCode = -1;
    ASSERT_TRUE(trading.Login(customer, errorCode));
    EXPECT_EQ(errorCode, 0);
    ASSERT_EQ(server.Count(306), 3);
    for (const auto& m : server.requests) {
        EXPECT_EQ(m.payload, payload);
    }
    EXPECT_EQ(customer.bOnline, 1);
    EXPECT_EQ(trading.SessionKind, TClientTrading::kSessionCustomer);

    // Never answered: three attempts, then 10002.
    logins = -100;
    customer.bOnline = 0;
    trading.SessionKind = 0;
    // With logins starting at -100, the three attempts take it to -99, -98 and -97, never reaching
    // 3, so none is answered.
    EXPECT_FALSE(trading.Login(customer, errorCode));
    EXPECT_EQ(errorCode, 10002);
    EXPECT_EQ(server.Count(306), 6);

    // Refused: the server's number, after one attempt.
    server.script = nullptr;
    // A 102 refusal carrying 20005 ends the log-in at once: the count grows by one, to 7, and
    // bOnline and SessionKind stay 0.
    server.replies[306] = {102, Int32Bytes(20005)};
    trading.Timeout = 3000;
    EXPECT_FALSE(trading.Login(customer, errorCode));
    EXPECT_EQ(errorCode, 20005);
    EXPECT_EQ(server.Count(306), 7);
    EXPECT_EQ(customer.bOnline, 0);
    EXPECT_EQ(trading.SessionKind, 0);
}

TEST_F(ClientTradingTest, ReconnectLogsTheSessionInAgain)
{
    TCustomerItem customer;
    customer.CustId = "8001";
    trading.Customer = &customer;
    server.replies[306] = {103, {}};
    server.replies[307] = {103, {}};
    int errorCode = 0;
    ASSERT_TRUE(trading.Login(customer, errorCode));
    // Relogin (307) is sent only on reconnects; the first connect goes through 306.
    EXPECT_EQ(server.Count(307), 0) << "the first connect logs in nobody";

    trading.Channel().SetKeepAliveInterval(50);
    // Closing the server side of the connection makes the client reconnect and send 307 with the
    // encoded customer.
    server.server.CloseConnection(server.server.Connections().front());
    // The link reports a connect twice, so the session logs in again twice.
    ASSERT_TRUE(test::WaitUntil([&] { return server.Count(307) == 2; }));
    EXPECT_EQ(server.requests.back().payload, Encoded(customer));
    // Waiting another 100 shows that no third relogin follows.
    test::RunEventsFor(100);
    EXPECT_EQ(server.Count(307), 2);
}

namespace {

// One operation of the command set with its reply and expected outcome.
struct OperationCase
{
    const char* name;
    uint16_t command;
    // word and payload make up the server's reply to command.
    uint16_t word;
    std::string payload;
    bool ok;
    std::string error; // expected text; "" for none
    // Runs the operation on the fixture's trading object and returns its result.
    std::function<bool(TClientTrading&, std::string*)> call;
};

} // namespace

TEST_F(ClientTradingTest, EveryOperationSucceedsOnItsReplyAndFailsOnAnother)
{
    resources.GetMessageText(61, "sixty-one");
    TCustomerItem newAccount;
    newAccount.CustId = "9001";
    newAccount.Balance = 5000;
    TCompanyItem company;
    company.CompId = "K1";
    company.CName = "Dealer";
    TProductItem eur;
    eur.Symbol = "EURUSD";
    eur.DSymbol = "EUR/USD";
    eur.dUnit = 0.0001;
    eur.Pips = 3;
    TSYSParamItem param;
    param.ParamId = "ServerTimeZone";
    param.ParamValue = "8";
    param.State = 1;
    TCompParamItem compParam;
    compParam.CompId = "K1";
    compParam.Symbol = "EURUSD";
    TCustHistoryItem history;
    history.CUSTID = "8001";
    TCustFundItem fund;
    fund.CUSTID = "8001";
    TCustFundSummItem summ;
    summ.CustId = "8001";
    const std::string login = Utf8ToGbk("帐号或密码错误，登录失败.");

    TCustomerItem customer;
    TCompanyItem comp;
    TProducts products;
    TSYSParams sysParams;
    TCompParams compParams;
    TCustBills bills(TCustBills::kOpenPositions);
    TCustHistorys historys;
    TCustFunds funds;
    TCustFundSumms summs;
    TCustBill_Query billQuery;
    TCustFund_Query fundQuery;
    TTickContainer ticks;
    // GetProducts must enter each product into this container. The EURUSD entry checked after the
    // loop carries the display symbol, dUnit and Pips from the reply.
    trading.TickContainer = &ticks;
    // The lambdas capture by reference, so the collections checked after the loop show what the
    // last case of each operation left.
    auto relogin = [&](TClientTrading& t, std::string* e) { return t.Relogin(customer, e); };
    auto loginCompany = [&](TClientTrading& t, std::string* e) { return t.LoginCompany(comp, e); };
    auto registerCustomer = [&](TClientTrading& t, std::string* e) { return t.RegisterCustomer(customer, e); };
    auto getCustomer = [&](TClientTrading& t, std::string* e) { return t.GetCustomer("8001", customer, e); };
    auto getCompany = [&](TClientTrading& t, std::string* e) { return t.GetCompany("K1", comp, e); };
    auto getProducts = [&](TClientTrading& t, std::string* e) { return t.GetProducts(products, e); };
    auto getSysParams = [&](TClientTrading& t, std::string* e) { return t.GetSysParams(sysParams, e); };
    auto getCompParams = [&](TClientTrading& t, std::string* e) { return t.GetCompParams("K1", compParams, e); };
    auto queryBills = [&](TClientTrading& t, std::string* e) { return t.QueryCustBills(billQuery, bills, e); };
    auto queryHistorys = [&](TClientTrading& t, std::string* e) { return t.QueryCustHistorys(billQuery, historys, e); };
    auto queryFunds = [&](TClientTrading& t, std::string* e) { return t.QueryCustFunds(fundQuery, funds, e); };
    auto queryFundSumms = [&](TClientTrading& t, std::string* e) { return t.QueryCustFundSumms(fundQuery, summs, e); };

    // The success word differs by operation: 103 for the logins, 101 for registration, and the
    // command itself for gets and queries. 106, an empty result, also counts as success for bills,
    // funds and fund summaries but not for histories, and bills also accept 6030 and 6031. On a
    // different word, GetCompany, GetSysParams, GetCompParams and the queries leave the text
    // empty.
    const std::vector<OperationCase> cases = {
        {"Relogin", 307, 103, "", true, "", relogin},
        {"Relogin refused", 307, 102, Int32Bytes(61), false, "sixty-one", relogin},
        {"Relogin refused without number", 307, 102, "", false, login, relogin},
        {"LoginCompany", 322, 103, "", true, "", loginCompany},
        {"LoginCompany refused", 322, 104, Int32Bytes(61), false, "sixty-one", loginCompany},
        {"RegisterCustomer", 303, 101, Encoded(newAccount), true, "", registerCustomer},
        {"RegisterCustomer refused", 303, 102, "", false, Utf8ToGbk("新建账户未知错误."), registerCustomer},
        {"RegisterCustomer undecodable", 303, 101, "abc", false, Text(10003, kSerialize), registerCustomer},
        {"GetCustomer", 301, 301, Encoded(newAccount), true, "", getCustomer},
        {"GetCustomer other word", 301, 102, Encoded(newAccount), false, Text(10001, kUnknown), getCustomer},
        {"GetCustomer undecodable", 301, 301, "abc", false, Text(10001, kUnknown), getCustomer},
        {"GetCompany", 2001, 2001, Encoded(company), true, "", getCompany},
        {"GetCompany other word", 2001, 102, "", false, "", getCompany},
        {"GetCompany undecodable", 2001, 2001, "abc", false, Text(10001, kUnknown), getCompany},
        {"GetProducts", 2012, 2012, Encoded(eur), true, "", getProducts},
        {"GetProducts other word", 2012, 102, "", false, Text(10001, kUnknown), getProducts},
        {"GetProducts undecodable", 2012, 2012, "abc", false, Text(10001, kUnknown), getProducts},
        {"GetSysParams", 2041, 2041, Encoded(param), true, "", getSysParams},
        {"GetSysParams other word", 2041, 102, "", false, "", getSysParams},
        {"GetSysParams undecodable", 2041, 2041, "abc", false, Text(10001, kUnknown), getSysParams},
        {"GetCompParams", 2501, 2501, Encoded(compParam), true, "", getCompParams},
        {"GetCompParams other word", 2501, 102, "", false, "", getCompParams},
        {"QueryCustBills", 6021, 6021, Encoded(Bill("B1", 1), Bill("B2", 1)), true, "", queryBills},
        {"QueryCustBills 106 empty", 6021, 106, "", true, "", queryBills},
        {"QueryCustBills 6030", 6021, 6030, Encoded(Bill("B1", 1)), true, "", queryBills},
        {"QueryCustBills 6031", 6021, 6031, Encoded(Bill("B1", 2)), true, "", queryBills},
        {"QueryCustBills other word", 6021, 102, "", false, "", queryBills},
        {"QueryCustHistorys", 6022, 6022, Encoded(history, history), true, "", queryHistorys},
        {"QueryCustHistorys 106", 6022, 106, "", false, "", queryHistorys},
        {"QueryCustFunds", 6003, 6003, Encoded(fund), true, "", queryFunds},
        {"QueryCustFunds 106", 6003, 106, "", true, "", queryFunds},
        {"QueryCustFunds other word", 6003, 102, "", false, "", queryFunds},
        {"QueryCustFundSumms", 6001, 6001, Encoded(summ, summ), true, "", queryFundSumms},
        {"QueryCustFundSumms 106", 6001, 106, "", true, "", queryFundSumms},
        {"QueryCustFundSumms other word", 6001, 102, "", false, "", queryFundSumms},
    };
    test::LogCapture log;
    for (const auto& c : cases) {
        // Clearing replies leaves only this case's command answered.
        server.replies.clear();
        server.replies[c.command] = {c.word, c.payload};
        std::string error;
        const size_t before = server.requests.size();
        EXPECT_EQ(c.call(trading, &error), c.ok) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // Exactly one request goes out per call; none of these operations retries.
        ASSERT_EQ(server.requests.size(), before + 1) << c.name;
        EXPECT_EQ(server.requests.back().command, c.command) << c.name;
    }

    // What the successful replies left behind.
    ASSERT_EQ(ticks.Count(), 1);
    EXPECT_EQ(ticks.Items(0)->Symbol, "EURUSD");
    EXPECT_EQ(ticks.Items(0)->DSymbol, "EUR/USD");
    EXPECT_EQ(ticks.Items(0)->dUnit, 0.0001);
    EXPECT_EQ(ticks.Items(0)->Pips, 3);
    EXPECT_EQ(customer.CustId, "9001");
    EXPECT_EQ(comp.CName, "Dealer");
    EXPECT_EQ(compParams.Count(), 1) << "a refused request leaves the collection alone";
    EXPECT_EQ(historys.Count(), 2);
    EXPECT_EQ(bills.Count(), 0) << "emptied before the request";
    EXPECT_EQ(summs.Count(), 0) << "emptied before the request";
    EXPECT_EQ(funds.Count(), 0) << "the empty 106 reply replaced the funds";
    // An undecodable 2012 reply is also written to the log.
    EXPECT_NE(log.Text().find("reply to 2012 could not be decoded"), std::string::npos);
}

TEST_F(ClientTradingTest, RepliesDecodeIntoTheRecordsKeepingLocalState)
{
    TCustomerItem fromServer;
    fromServer.CustId = "8001";
    fromServer.Balance = 1234.5;
    // The server's copy says offline while the local one is online. bOnline must keep the local 1
    // after decoding.
    fromServer.bOnline = 0;
    TCustomerItem customer;
    customer.bOnline = 1;
    int customerEvents = 0;
    trading.OnCustomerUpdate = [&](TClientTrading&) { ++customerEvents; };
    server.replies[301] = {301, Encoded(fromServer)};
    std::string error;
    ASSERT_TRUE(trading.GetCustomer("8001", customer, &error));
    // The request payload is the bare id, with no record around it.
    EXPECT_EQ(server.requests.back().payload, "8001");
    EXPECT_EQ(customer.Balance, 1234.5);
    EXPECT_EQ(customer.bOnline, 1);
    EXPECT_EQ(customerEvents, 1);

    // An undecodable reply leaves the record as it was.
    server.replies[301] = {301, Encoded(fromServer).substr(0, 20)};
    customer.Balance = 1;
    // Twenty bytes cannot be decoded: GetCustomer fails, Balance keeps the 1 set just before, and
    // no event is raised.
    EXPECT_FALSE(trading.GetCustomer("8001", customer, &error));
    EXPECT_EQ(customer.Balance, 1);
    EXPECT_EQ(customerEvents, 1);

    TCompanyItem fromServerCompany;
    fromServerCompany.CName = "Dealer";
    TCompanyItem company;
    company.Online = 1;
    int companyEvents = 0;
    trading.OnCompanyUpdate = [&](TClientTrading&) { ++companyEvents; };
    server.replies[2001] = {2001, Encoded(fromServerCompany)};
    ASSERT_TRUE(trading.GetCompany("K1", company, &error));
    EXPECT_EQ(server.requests.back().payload, "K1");
    EXPECT_EQ(company.CName, "Dealer");
    EXPECT_EQ(company.Online, 1);
    EXPECT_EQ(companyEvents, 1);

    // QueryBills and QueryHistory fill the query record.
    server.replies[6021] = {106, {}};
    server.replies[6022] = {6022, {}};
    TCustBills bills(TCustBills::kPendingOrders);
    bills.Add()->BillId = "OLD";
    // Reply 106 empties the pending list, dropping OLD. The 6022 reply with no records is the
    // histories' success word.
    ASSERT_TRUE(trading.QueryBills("8001", 2, &error, bills));
    EXPECT_EQ(bills.Count(), 0);
    // QueryBills must send CustiType -1, subCust 1 and its state argument as BillState.
    TCustBill_Query expected;
    expected.CustId = "8001";
    expected.CustiType = -1;
    expected.subCust = 1;
    expected.BillState = 2;
    EXPECT_EQ(server.requests.back().payload, Encoded(expected));
    TCustHistorys historys;
    // QueryHistory passes its fourth argument to dtEnd and its fifth to dtStart: 46000.5 becomes
    // dtEnd and 45000.25 dtStart, with BillState 0 from the second argument.
    ASSERT_TRUE(trading.QueryHistory("8001", 0, historys, 46000.5, 45000.25));
    expected.BillState = 0;
    expected.dtStart = 45000.25;
    expected.dtEnd = 46000.5;
    EXPECT_EQ(server.requests.back().payload, Encoded(expected));
}

TEST_F(ClientTradingTest, NoReplyGivesTheNetworkTextWhereTheOperationHasOne)
{
    // No replies are set, so every request goes unanswered and times out after 100.
    trading.Timeout = 100;
    TCustomerItem customer;
    TCompanyItem company;
    TProducts products;
    TCustBills bills(TCustBills::kOpenPositions);
    const TCustBillItem bill = Bill("B1", 1);
    const std::string network = Text(10002, kNetwork);
    struct Case
    {
        const char* name;
        std::function<bool(std::string*)> call;
        std::string error;
    };
    // GetProducts and QueryBills leave error empty when nothing answers; the others give the
    // network text.
    const std::vector<Case> cases = {
        {"Relogin", [&](std::string* e) { return trading.Relogin(customer, e); }, network},
        {"LoginCompany", [&](std::string* e) { return trading.LoginCompany(company, e); }, network},
        {"RegisterCustomer", [&](std::string* e) { return trading.RegisterCustomer(customer, e); }, network},
        {"ChangePassword", [&](std::string* e) { return trading.ChangePassword("1", 0, e, "x"); }, network},
        {"GetCustomer", [&](std::string* e) { return trading.GetCustomer("1", customer, e); }, network},
        {"GetCompany", [&](std::string* e) { return trading.GetCompany("1", company, e); }, network},
        {"ModifyOrder", [&](std::string* e) { return trading.ModifyOrder(bill, e); }, network},
        {"GetProducts", [&](std::string* e) { return trading.GetProducts(products, e); }, ""},
        {"QueryBills", [&](std::string* e) { return trading.QueryBills("1", 1, e, bills); }, ""},
    };
    test::LogCapture log;
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(c.call(&error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Every timed-out request has given its slot back.
    EXPECT_EQ(trading.Channel().BusySlots(), 0);
    // Relogin's timeout is logged with its command, 307.
    EXPECT_NE(log.Text().find("no reply to request 307"), std::string::npos);
}

TEST_F(ClientTradingTest, LateReplyIsDispatchedAsAPushByItsCommand)
{
    TCustomerItem customer;
    trading.Customer = &customer;
    int events = 0;
    trading.OnCustomerUpdate = [&](TClientTrading&) { ++events; };
    trading.Timeout = 100;
    Message held;
    // Records each request and answers none, so GetCustomer times out.
    server.script = [&](TFrameServer::ConnectionId, const Message& m) {
        held = m;
        return true;
    };
    TCustomerItem fromServer;
    fromServer.Balance = 77;
    std::string error;
    EXPECT_FALSE(trading.GetCustomer("8001", customer, &error));
    EXPECT_EQ(events, 0);
    // The reply sent after the timeout, with the held id, is handled like a 301 push. It updates
    // trading.Customer, which is the same customer object here, and raises the event.
    server.Send(server.server.Connections().front(), Build(held.id, 301, Encoded(fromServer)));
    ASSERT_TRUE(test::WaitUntil([&] { return events == 1; }));
    EXPECT_EQ(customer.Balance, 77);
}

TEST_F(ClientTradingTest, EachPushChangesItsCollectionAndRaisesItsEvent)
{
    TProducts products;
    TProductItem* eur = products.Add();
    eur->Symbol = "EURUSD";
    eur->Bid = 1.3;
    eur->Ask = 1.3002;
    eur->Rate = 1;
    eur->itype = 1;
    // Bills and summaries are built on the products so that pushed bills can be priced from
    // EURUSD's quote.
    TCustBills bills(TCustBills::kOpenPositions, &products);
    TCustBills pending(TCustBills::kPendingOrders, &products);
    TCustBillSumms summs(&products, &bills);
    TCustHistorys historys;
    TMails mails;
    TSYSParams sysParams;
    TCustomerItem customer;
    customer.bOnline = 1;
    TCompanyItem company;
    company.Online = 1;
    trading.Products = &products;
    trading.CustBills = &bills;
    trading.CustPendBills = &pending;
    trading.CustBillSumms = &summs;
    trading.CustHistorys = &historys;
    trading.Mails = &mails;
    trading.SysParams = &sysParams;
    trading.Customer = &customer;
    trading.CustCompany = &company;
    std::map<std::string, int> events;
    // count returns a handler that captures events by reference and the name by value. The names
    // are literals, so they outlive the handlers.
    auto count = [&](const char* name) { return [&events, name](TClientTrading&) { ++events[name]; }; };
    trading.OnCustomerUpdate = count("customer");
    trading.OnCompanyUpdate = count("company");
    trading.OnProductsUpdate = count("products");
    trading.OnCustBillsUpdate = count("bills");
    trading.OnCustPendBillsUpdate = count("pending");
    trading.OnHistoryUpdate = count("history");
    trading.OnMailsUpdate = count("mails");
    trading.OnSessionEnd = count("end");
    std::string dataPush;
    trading.OnDataPush = [&](TClientTrading&, const char* data, size_t size) {
        dataPush.assign(data, size);
        ++events["data"];
    };
    // Each push is followed by a marker push (6600) so the test knows it has been handled.
    auto push = [&](uint16_t command, const std::string& payload) {
        // Frames on one connection are handled in order, so once OnDataPush has seen the marker,
        // the push before it is done.
        const int marks = events["data"];
        server.Push(command, payload);
        server.Push(6600, "mark");
        ASSERT_TRUE(test::WaitUntil([&] { return events["data"] == marks + 1; })) << command;
    };

    // Positions: all of them, then changes (one updated, one closed, one new).
    TCustBillItem b1 = Bill("B1", 1), b2 = Bill("B2", 1), b3 = Bill("B3", 1);
    // The list arrives B2 then B1, yet B1 is item 0. ClosePrice equals the Bid of 1.3, not the Ask
    // of 1.3002, and one summary covers both bills on EURUSD.
    push(6030, Encoded(b2, b1));
    ASSERT_EQ(bills.Count(), 2);
    EXPECT_EQ(bills.Items(0)->BillId, "B1");
    EXPECT_NEAR(bills.Items(0)->ClosePrice, 1.3, 1e-9) << "bills get the current price";
    EXPECT_EQ(summs.Count(), 1);
    EXPECT_EQ(events["bills"], 1);
    b1.Qty = 5;
    b2.State = 3;
    // B1 is updated to Qty 5, B2 with State 3 is removed and B3 is added, leaving two bills: B1
    // and B3.
    push(5105, Encoded(b1, b2, b3));
    ASSERT_EQ(bills.Count(), 2);
    EXPECT_EQ(bills.Items(0)->Qty, 5);
    EXPECT_EQ(bills.Items(1)->BillId, "B3");
    EXPECT_EQ(events["bills"], 2);

    // Pending orders: changes, then the whole list replaces them.
    push(5106, Encoded(Bill("P1", 2), Bill("P2", 2)));
    EXPECT_EQ(pending.Count(), 2);
    // The two changes added P1 and P2; the full 6031 list now leaves only P3.
    push(6031, Encoded(Bill("P3", 2)));
    ASSERT_EQ(pending.Count(), 1);
    EXPECT_EQ(pending.Items(0)->BillId, "P3");
    EXPECT_EQ(events["pending"], 2);

    // Closed trades: 5108 appends, 6022 replaces.
    TCustHistoryItem h;
    h.CUSTID = "8001";
    push(5108, Encoded(h));
    push(5108, Encoded(h, h));
    // The appends give 1 + 2 = 3 histories, and the 6022 list then replaces them with one.
    EXPECT_EQ(historys.Count(), 3);
    push(6022, Encoded(h));
    EXPECT_EQ(historys.Count(), 1);
    EXPECT_EQ(events["history"], 3);

    TMailItem mail;
    mail.subject = "hello";
    push(6514, Encoded(mail));
    push(6514, Encoded(mail));
    EXPECT_EQ(mails.Count(), 2);
    EXPECT_EQ(events["mails"], 2);

    TCustomerItem newCustomer;
    newCustomer.Balance = 99;
    // Pushed records replace the customer and the company but keep their local bOnline and Online
    // flags.
    push(301, Encoded(newCustomer));
    EXPECT_EQ(customer.Balance, 99);
    EXPECT_EQ(customer.bOnline, 1);
    TCompanyItem newCompany;
    newCompany.CName = "Dealer";
    push(2001, Encoded(newCompany));
    EXPECT_EQ(company.CName, "Dealer");
    EXPECT_EQ(company.Online, 1);

    TSYSParamItem param;
    param.ParamId = "ServerTimeZone";
    param.ParamValue = "8";
    param.State = 1;
    push(2041, Encoded(param));
    // The same parameter pushed twice still counts once.
    push(2041, Encoded(param));
    EXPECT_EQ(sysParams.Count(), 1);

    TProductItem gold;
    gold.Symbol = "XAUUSD";
    TTickContainer ticks;
    trading.TickContainer = &ticks;
    // The 2012 list replaces all products, so EURUSD is gone. It also registers XAUUSD in the tick
    // container set just before.
    push(2012, Encoded(gold));
    ASSERT_EQ(products.Count(), 1);
    EXPECT_EQ(products.Items(0)->Symbol, "XAUUSD");
    TSymbolTicks* registered = nullptr;
    EXPECT_TRUE(ticks.FindSymbol("XAUUSD", registered));

    // OnDataPush overwrites dataPush each time, so only the last marker is kept.
    EXPECT_EQ(dataPush, "mark");
    // Command 108 ends the session and raises OnSessionEnd.
    push(108, "");
    EXPECT_EQ(events["end"], 1);
    for (const char* name : {"customer", "company", "products"}) {
        EXPECT_EQ(events[name], 1) << name;
    }

    // An unknown command and pushes that do not decode change nothing.
    test::LogCapture log;
    // The data count is set back before comparing, because the markers still raise it while every
    // other count must stay put.
    const auto before = events;
    push(4321, Encoded(Bill("X", 1)));
    // A truncated update, a list with trailing bytes, and undecodable mail and customer pushes
    // must all be ignored.
    push(5105, Encoded(Bill("X", 1)).substr(0, 30));
    push(6030, Encoded(Bill("X", 1)) + "junk");
    push(6514, "junk");
    push(301, "junk");
    EXPECT_EQ(bills.Count(), 2);
    EXPECT_EQ(mails.Count(), 2);
    EXPECT_EQ(customer.Balance, 99);
    auto after = events;
    after["data"] = before.at("data");
    EXPECT_EQ(after, before);
    EXPECT_NE(log.Text().find("push 6030 could not be decoded"), std::string::npos);
}

TEST_F(ClientTradingTest, TradeResultPushesReachTheRegisteredTicketOnlyWhenWhole)
{
    Ticket ticket;
    std::vector<std::string> pushes;
    int marks = 0;
    trading.OnDataPush = [&](TClientTrading&, const char*, size_t) { ++marks; };
    auto push = [&](uint16_t command, const std::string& payload) {
        const int before = marks;
        server.Push(command, payload);
        server.Push(6600, "");
        ASSERT_TRUE(test::WaitUntil([&] { return marks == before + 1; }));
    };
    // With no ticket registered, the result is dropped.
    push(5302, TradeResult(5001, 0)); // no ticket registered
    trading.OrderTicket = &ticket;
    for (uint16_t command : {5302, 5303, 5305, 5306}) {
        // MessageNo is command % 100, so the four results carry 2, 3, 5 and 6. The result at index
        // 3 comes from 5306.
        push(command, TradeResult(5001, command % 100));
    }
    // A result cut to 23 bytes, or one with an extra byte, reaches no ticket.
    push(5302, TradeResult(5001, 0, 23));
    push(5302, TradeResult(5001, 0) + "x");
    ASSERT_EQ(ticket.results.size(), 4u);
    TTradeResult result;
    ASSERT_TRUE(TTradeResult::Decode(ticket.results[3].data(), ticket.results[3].size(), result));
    EXPECT_EQ(result.BillId, "B100");
    EXPECT_EQ(result.Price, 1.2345);
    EXPECT_EQ(result.MessageNo, 6);
    EXPECT_TRUE(result.Succeeded());
    // After the ticket is unregistered, a whole result again goes nowhere.
    trading.OrderTicket = nullptr;
    push(5302, TradeResult(5001, 0));
    EXPECT_EQ(ticket.results.size(), 4u);
}

TEST_F(ClientTradingTest, SetActiveTakesServerProxyAndTimeoutFromTheSettings)
{
    EXPECT_TRUE(trading.GetConnected());
    // A second SetActive(true) while connected returns true and opens no second connection.
    EXPECT_TRUE(trading.SetActive(true)) << "already connected: nothing happens";
    EXPECT_EQ(server.server.Connections().size(), 1u);
    EXPECT_FALSE(trading.SetActive(false));
    ASSERT_TRUE(test::WaitUntil([&] { return server.server.Connections().empty(); }));

    // A proxy that is not there: the connect fails, but the channel carries every setting.
    config.ProxyIs = 3;
    config.ProxyHost = "127.0.0.1";
    config.ProxyPort = 1;
    config.ProxyUser = "user";
    config.ProxyPassword = "secret";
    trading.Timeout = 25000;
    EXPECT_FALSE(trading.SetActive(true));
    TIPClientTrading& channel = trading.Channel();
    // The remote host and port come from the settings even though the connect failed.
    EXPECT_EQ(channel.RemoteHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(channel.RemotePort, server.server.Port());
    EXPECT_EQ(channel.FirewallType, 3);
    EXPECT_EQ(channel.FirewallHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(channel.FirewallPort, 1);
    EXPECT_EQ(channel.FirewallUser, QStringLiteral("user"));
    EXPECT_EQ(channel.FirewallPassword, QStringLiteral("secret"));
    EXPECT_EQ(channel.Timeout, 25000);
    trading.SetActive(false);
}
