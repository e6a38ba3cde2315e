// The new-order logic: the market bill gathered from the quote and the customer's lot size, and
// the stop-loss and take-profit checks in their order.

#include "TNewOrder.h"
#include "TicketFixture.h"

#include <gtest/gtest.h>

using namespace kmx;

using test::TicketCustomer;
using test::TicketProduct;

TEST(TNewOrder, MarketBillTakesTheQuoteAndTheCustomersLotSize)
{
    const TProductItem product = TicketProduct();
    TCustomerItem customer = TicketCustomer();
    customer.UnitSize = 10000; // mini lots: lot factor 0.1

    const TCustBillItem buy = TNewOrder::MarketBill(product, customer, true, 0.5, 0, 0);
    EXPECT_EQ(buy.stype, "MO");
    EXPECT_EQ(buy.itype, 1);
    EXPECT_EQ(buy.Qty, 5);
    EXPECT_EQ(buy.UnitSize, 10000);
    EXPECT_EQ(buy.Amount, 50000);
    EXPECT_DOUBLE_EQ(buy.OpenPrice, product.Ask);
    EXPECT_DOUBLE_EQ(buy.ClosePrice, product.Bid);
    EXPECT_DOUBLE_EQ(buy.usedMrg, 50000 / 100.0 * 1.1001);
    EXPECT_EQ(buy.State, 1);

    const TCustBillItem sell = TNewOrder::MarketBill(product, customer, false, 0.5, 0, 0);
    EXPECT_EQ(sell.itype, 0);
    EXPECT_DOUBLE_EQ(sell.OpenPrice, product.Bid);
}

TEST(TNewOrder, StopAndLimitMustKeepTheirDistanceFromTheQuote)
{
    const TProductItem product = TicketProduct();
    const TCustomerItem customer = TicketCustomer();
    using F = TNewOrder::Failure;
    struct Case
    {
        bool buy;
        double stop;
        double limit;
        F expected;
    };
    // Buy: stop at most Bid - 10 points (1.0990), limit at least Bid + 10 (1.1010).
    // Sell: stop at least Ask + 10 points (1.1012), limit at most Ask - 10 (1.0992).
    const Case cases[] = {
        {true, 0, 0, F::None},       {true, 1.0990, 1.1010, F::None}, {true, 1.0991, 0, F::Stop},
        {true, 0, 1.1009, F::Limit}, {true, 1.0991, 1.1009, F::Stop}, {false, 1.1012, 1.0992, F::None},
        {false, 1.1011, 0, F::Stop}, {false, 0, 1.0993, F::Limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.buy ? "buy" : "sell") << " stop " << c.stop << " limit " << c.limit);
        const TCustBillItem bill = TNewOrder::MarketBill(product, customer, c.buy, 1, c.stop, c.limit);
        EXPECT_EQ(TNewOrder::CheckMarket(product, bill), c.expected);
    }
}

TEST(TNewOrder, PendingKindFollowsTheEntryPriceAndItsChecksComeInOrder)
{
    TProductItem product = TicketProduct();
    product.HangPips = 5;
    const TCustomerItem customer = TicketCustomer();
    using F = TNewOrder::Failure;
    struct Case
    {
        bool buy;
        double entry;
        double stop;
        double limit;
        const char* kind;
        F expected;
    };
    // Entry bounds (dUnit): buy stop >= Ask + 5 pips (1.1007), buy limit <= Ask - 5 (1.0997);
    // sell stop <= Bid - 5 (1.0995), sell limit >= Bid + 5 (1.1005). Stop and limit are measured
    // from the entry price in points (10 each).
    const Case cases[] = {
        {true, 1.1007, 0, 0, "ES", F::None},
        {true, 1.1006, 0, 0, "ES", F::EntryPrice},
        {true, 1.0997, 0, 0, "EL", F::None},
        {true, 1.0998, 0, 0, "EL", F::EntryPrice},
        {true, 1.1002, 0, 0, "EL", F::EntryPrice},  // on the quote: a buy limit entry
        {false, 1.1000, 0, 0, "ES", F::EntryPrice}, // on the quote: a sell stop entry
        {false, 1.0995, 0, 0, "ES", F::None},
        {false, 1.1005, 0, 0, "EL", F::None},
        {false, 1.1004, 0, 0, "EL", F::EntryPrice},
        {true, 0, 0, 0, "EL", F::EntryPrice},
        {true, 1.1007, 1.0997, 1.1017, "ES", F::None},
        {true, 1.1007, 1.0998, 1.1017, "ES", F::Stop},
        {true, 1.1007, 1.0997, 1.1016, "ES", F::Limit},
        {false, 1.1005, 1.1015, 1.0995, "EL", F::None},
        {false, 1.1005, 1.1014, 0, "EL", F::Stop},
        {false, 1.1005, 0, 1.0996, "EL", F::Limit},
        {true, 1.1006, 1.0998, 0, "ES", F::EntryPrice}, // the entry price is checked first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.buy ? "buy" : "sell") << " at " << c.entry << " stop " << c.stop
                                        << " limit " << c.limit);
        const TCustBillItem bill = TNewOrder::PendingBill(product, customer, c.buy, 1, c.entry, c.stop, c.limit);
        EXPECT_EQ(bill.stype, c.kind);
        EXPECT_EQ(bill.State, 2);
        EXPECT_DOUBLE_EQ(bill.Price, c.buy ? product.Ask : product.Bid);
        EXPECT_EQ(TNewOrder::Check(product, bill), c.expected);
    }
}

TEST(TNewOrder, ProposedEntryPriceKeepsAValueOnTheAllowedSide)
{
    TProductItem product = TicketProduct();
    product.HangPips = 5;
    struct Case
    {
        bool buy;
        bool limitKind;
        double current;
        double expected;
    };
    const Case cases[] = {
        {false, true, 0, 1.1005},      {false, true, 1.1010, 1.1010},  {false, true, 1.1001, 1.1005},
        {false, false, 0, 1.0995},     {false, false, 1.0990, 1.0990}, {true, true, 1.1010, 1.0997},
        {true, false, 1.1010, 1.1010}, {true, false, 1.1003, 1.1007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.buy ? "buy" : "sell") << (c.limitKind ? " limit " : " stop ")
                                        << c.current);
        EXPECT_NEAR(TNewOrder::ProposeEntryPrice(product, c.buy, c.limitKind, c.current), c.expected, 1e-12);
    }
}
