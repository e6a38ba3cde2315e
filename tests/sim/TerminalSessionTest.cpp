// The terminal's own command set (TClientTrading) and quote stream (TTickContainer) against a
// running kmxsim, the way a session uses them: log-in, the nine loading steps into the live
// collections, quotes through the observers, an order whose result reaches the waiting ticket and
// whose position is merged from the push, and the server's forced end.

#include "SimProcess.h"
#include "TestEventLoop.h"

#include "PasswordDigest.h"
#include "TClientConfig.h"
#include "TClientTrading.h"
#include "TCompParams.h"
#include "TCompanyItem.h"
#include "TCustBillSumms.h"
#include "TCustBills.h"
#include "TCustFundSumms.h"
#include "TCustFund_Query.h"
#include "TCustFunds.h"
#include "TCustHistorys.h"
#include "TCustomerItem.h"
#include "TMails.h"
#include "TOrderResultReceiver.h"
#include "TProducts.h"
#include "TSYSParams.h"
#include "TTickContainer.h"
#include "TTradeResult.h"

#include <gtest/gtest.h>

using namespace kmx;
using kmx::test::SimProcess;
using kmx::test::WaitUntil;

namespace {

// Collects every order result handed to the waiting ticket. Each one arrives as
// TTradeResult::kSize raw bytes and is decoded. A failed decode is flagged but still pushed, so
// the test can count results by number alone.
struct Ticket : TOrderResultReceiver
{
    std::vector<TTradeResult> results;
    void OrderResult(const char* data) override
    {
        TTradeResult result;
        EXPECT_TRUE(TTradeResult::Decode(data, TTradeResult::kSize, result));
        results.push_back(result);
    }
};

// The session's objects, wired as the session controller wires them.
struct Session
{
    TClientConfig config;
    TSYSParams sysParams;
    TCompParams compParams;
    TProducts products;
    TCompanyItem rootCompany;
    TCompanyItem company;
    TCustomerItem customer;
    // Open positions and pending orders are two TCustBills of different kinds sharing the product
    // list and system parameters. summs is built over the open positions only.
    TCustBills bills{TCustBills::kOpenPositions, &products, &sysParams};
    TCustBills pendBills{TCustBills::kPendingOrders, &products, &sysParams};
    TCustBillSumms summs{&products, &bills};
    TCustHistorys historys;
    TMails mails;
    TTickContainer ticks;
    TClientTrading trading;
    // Counted by OnSessionEnd, so the test can wait for the server's forced end.
    int sessionEnds = 0;

    // Every collection pointer is set before SetActive(true) starts the command set against the
    // sim's trade port.
    explicit Session(quint16 tradePort)
    {
        config.KMX_Host = "127.0.0.1";
        config.Trade_Port = tradePort;
        products.CompParams = &compParams;
        trading.ClientConfig = &config;
        trading.SysParams = &sysParams;
        trading.CompParams = &compParams;
        trading.Products = &products;
        trading.CustCompany = &company;
        trading.Customer = &customer;
        trading.CustBills = &bills;
        trading.CustPendBills = &pendBills;
        trading.CustBillSumms = &summs;
        trading.CustHistorys = &historys;
        trading.Mails = &mails;
        trading.TickContainer = &ticks;
        trading.OnSessionEnd = [this](TClientTrading&) { ++sessionEnds; };
        EXPECT_TRUE(trading.SetActive(true));
    }

    // Stores only the digest of the password on the customer before Login. When the server
    // refuses, error receives its code.
    bool Login(const std::string& custId, const std::string& password, int32_t itype, int& error)
    {
        customer.CustId = custId;
        customer.password = PasswordDigest(password);
        customer.itype = itype;
        return trading.Login(customer, error);
    }

    // The nine loading steps.
    void Load()
    {
        std::string error;
        ASSERT_TRUE(trading.GetSysParams(sysParams, &error)) << error;
        ASSERT_TRUE(trading.GetCompany("root", rootCompany, &error)) << error;
        // The customer is fetched before its company and company parameters, because CompId comes
        // from this answer.
        ASSERT_TRUE(trading.GetCustomer(customer.CustId, customer, &error)) << error;
        ASSERT_TRUE(trading.GetCompany(customer.CompId, company, &error)) << error;
        ASSERT_TRUE(trading.GetProducts(products, &error)) << error;
        ASSERT_TRUE(trading.GetCompParams(customer.CompId, compParams, &error));
        // Kind 1 fills the open positions and kind 2 the pending orders. Rebuild must come after
        // both, so the summaries see the loaded bills.
        ASSERT_TRUE(trading.QueryBills(customer.CustId, 1, &error, bills));
        ASSERT_TRUE(trading.QueryBills(customer.CustId, 2, &error, pendBills));
        summs.Rebuild();
    }
};

// Each test gets its own sim, started with quotes every 50 ms.
class TerminalSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(sim.Start({QStringLiteral("--tick-interval-ms"), QStringLiteral("50")}, &error))
            << error.toStdString();
    }

    SimProcess sim;
};

} // namespace

TEST_F(TerminalSession, LogsInLoadsTradesAndIsEndedByTheServer)
{
    {
        // The block ends both refused sessions before the real one opens. The first refusal is
        // 800001 with a wrong password, and the second test shows that 20005 is the answer to a
        // wrong password. The second is 700001 with the password that works for 800001, and it
        // gets a different code.
        Session refused(sim.tradePort);
        int error = 0;
        EXPECT_FALSE(refused.Login("800001", "wrong", 0, error));
        EXPECT_EQ(error, 20005);
        EXPECT_FALSE(refused.Login("700001", "demo", 0, error));
        EXPECT_EQ(error, 20003);
    }

    Session session(sim.tradePort);
    int error = 0;
    ASSERT_TRUE(session.Login("800001", "demo", 0, error)) << error;
    session.Load();
    EXPECT_EQ(session.sysParams.GetParamInt("Account_ForceSell", 0), 70);
    EXPECT_EQ(session.rootCompany.CompId, "root");
    EXPECT_FALSE(session.company.QtyList.empty());
    EXPECT_EQ(session.customer.bOnline, 1);
    EXPECT_GE(session.products.Count(), 10);
    // XAGUSD is barred for this customer's company, while EURUSD is allowed.
    EXPECT_FALSE(session.compParams.CanTradeSymbol(session.customer.CompId, "XAGUSD"));
    EXPECT_TRUE(session.compParams.CanTradeSymbol(session.customer.CompId, "EURUSD"));
    EXPECT_EQ(session.bills.Count(), 0);
    // Mail arrives by push after login, so it is waited for rather than read at once.
    ASSERT_TRUE(WaitUntil([&] { return session.mails.Count() >= 1; }));

    // Quotes reach the products through the observers.
    session.ticks.Host = QStringLiteral("127.0.0.1");
    session.ticks.Port = sim.tickPort;
    session.ticks.AddObserver(&session.products);
    session.ticks.AddObserver(&session.bills);
    session.ticks.AddObserver(&session.pendBills);
    session.ticks.AddObserver(&session.summs);
    session.ticks.SetActive(true);
    // The sim is paused before prices are set by hand, so the exact comparisons below see only
    // those prices.
    ASSERT_EQ(sim.Control("pause"), "ok");
    ASSERT_EQ(sim.Control("price EURUSD 1.1500 1.1502"), "ok");
    TProductItem* eurusd = session.products.ProductBySymbol("EURUSD");
    ASSERT_NE(eurusd, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return eurusd->Bid == 1.1500; }));
    // MRate is the mid of bid and ask: (1.1500 + 1.1502) / 2 = 1.1501.
    EXPECT_DOUBLE_EQ(eurusd->MRate, 1.1501);

    // A market order: the ticket gets the result, the position arrives by push.
    Ticket ticket;
    // The ticket is attached before posting, because the result goes to whatever OrderTicket
    // points at.
    session.trading.OrderTicket = &ticket;
    TCustBillItem order;
    order.CustId = "800001";
    order.Symbol = "EURUSD";
    order.itype = 1;
    order.stype = "MO";
    order.Qty = 1;
    order.UnitSize = 100000;
    order.Amount = 100000;
    // Buys at the ask, 1.1502, which is also the fill price expected below.
    order.OpenPrice = eurusd->Ask;
    order.Leverage = session.customer.Leverage;
    order.State = 1;
    std::string text;
    ASSERT_TRUE(session.trading.PostNewOrder(order, &text)) << text;
    // The result and the position arrive on separate paths, so both are awaited together.
    ASSERT_TRUE(WaitUntil([&] { return ticket.results.size() == 1 && session.bills.Count() == 1; }));
    EXPECT_TRUE(ticket.results[0].Succeeded());
    EXPECT_DOUBLE_EQ(ticket.results[0].Price, 1.1502);
    TCustBillItem* position = session.bills.Items(0);
    EXPECT_EQ(position->BillId, ticket.results[0].BillId);
    // The margin figure is updated after the position arrives, by a later push.
    ASSERT_TRUE(WaitUntil([&] { return session.customer.usedMrg > 0; }));

    // The floating result follows the quote on both sides.
    ASSERT_EQ(sim.Control("price EURUSD 1.1522 1.1524"), "ok");
    // The position is marked at the new bid: (1.1522 − 1.1502) × 100000 = 200.
    ASSERT_TRUE(WaitUntil([&] { return position->ClosePrice == 1.1522; }));
    EXPECT_NEAR(position->MTMpl, 200.0, 1e-6);

    // Closing through the command set; the closed trade arrives as well.
    TCustBillItem close = *position;
    close.BillId.clear();
    close.RefBillId = position->BillId;
    close.stype = "CT";
    close.itype = 0;
    ASSERT_TRUE(session.trading.PostCloseOrder(close, &text)) << text;
    ASSERT_TRUE(WaitUntil([&] { return ticket.results.size() == 2 && session.bills.Count() == 0; }));
    EXPECT_TRUE(ticket.results[1].Succeeded());
    ASSERT_TRUE(WaitUntil([&] { return session.historys.Count() == 1; }));
    EXPECT_NEAR(session.historys.Items(0)->MTMPL, 200.0, 1e-6);

    // The reports' queries: fund records (deposit, dividends, the trade's result) and the summary.
    TCustFund_Query query;
    query.CustId = "800001";
    query.CompId = session.customer.CompId;
    query.SubCust = 1;
    TCustFunds funds;
    ASSERT_TRUE(session.trading.QueryCustFunds(query, funds, &text));
    // One deposit, two dividends and the trade's result make 4. Filtering on DV leaves the 2
    // dividends, and stype is cleared again before the summary query.
    EXPECT_EQ(funds.Count(), 4);
    query.stype = "DV";
    ASSERT_TRUE(session.trading.QueryCustFunds(query, funds, &text));
    EXPECT_EQ(funds.Count(), 2);
    query.stype.clear();
    TCustFundSumms summs;
    ASSERT_TRUE(session.trading.QueryCustFundSumms(query, summs, &text));
    ASSERT_EQ(summs.Count(), 1);
    EXPECT_NEAR(summs.Items(0)->Amount_PL, 200.0, 1e-6);
    EXPECT_GT(summs.Items(0)->Amount_DV, 0);
    // The summary's closing balance must match the balance pushed to the customer.
    EXPECT_NEAR(summs.Items(0)->Balance_End, session.customer.Balance, 1e-6);

    ASSERT_EQ(sim.Control("kick 800001"), "ok");
    // The kick command ends the session from the server side, which shows up as one call of
    // OnSessionEnd.
    ASSERT_TRUE(WaitUntil([&] { return session.sessionEnds == 1; }));
    // ticket was declared after session and is destroyed before it, so the pointer is cleared
    // while ticket still exists.
    session.trading.OrderTicket = nullptr;
    session.ticks.SetActive(false);
}

TEST_F(TerminalSession, RegistrationAndPasswordChange)
{
    Session session(sim.tradePort);
    TCustomerItem newcomer;
    newcomer.FirstName = "Newcomer";
    newcomer.itype = 0;
    newcomer.bCanFund = 1;
    newcomer.bCanTrade = 1;
    std::string text;
    // RegisterCustomer fills in the new CustId.
    ASSERT_TRUE(session.trading.RegisterCustomer(newcomer, &text)) << text;
    ASSERT_FALSE(newcomer.CustId.empty());

    int error = 0;
    // A new customer's first password is its own id.
    ASSERT_TRUE(session.Login(newcomer.CustId, newcomer.CustId, 0, error)) << error;
    ASSERT_TRUE(session.trading.ChangePassword(newcomer.CustId, 0, &text, PasswordDigest("fresh"))) << text;
    // This session may not change another customer's password.
    EXPECT_FALSE(session.trading.ChangePassword("800001", 0, &text, PasswordDigest("x")));

    Session again(sim.tradePort);
    // After the change, the old password gets 20005 and the new one logs in.
    EXPECT_FALSE(again.Login(newcomer.CustId, newcomer.CustId, 0, error));
    EXPECT_EQ(error, 20005);
    EXPECT_TRUE(again.Login(newcomer.CustId, "fresh", 0, error));
}
