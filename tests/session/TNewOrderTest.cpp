// The new-order logic: the market bill gathered from the quote and the customer's lot size, and
// the stop-loss and take-profit checks in their order.

#include "TNewOrder.h"
#include "TCustomerItem.h"
#include "TProductItem.h"

#include <gtest/gtest.h>

using namespace kmx;

namespace {

TProductItem Eurusd()
{
    TProductItem product;
    product.Symbol = "EURUSD";
    product.Bid = 1.1000;
    product.Ask = 1.1002;
    product.dUnit = 0.0001;
    product.Digit = 4;
    product.DAmount = 100000;
    product.StopPips = 10;
    product.LimitPips = 10;
    product.Rate = 1;
    product.MRate = 1.1001;
    return product;
}

} // namespace

TEST(TNewOrder, MarketBillTakesTheQuoteAndTheCustomersLotSize)
{
    const TProductItem product = Eurusd();
    TCustomerItem customer;
    customer.CustId = "800001";
    customer.Leverage = 100;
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
    const TProductItem product = Eurusd();
    TCustomerItem customer;
    customer.UnitSize = 100000;
    customer.Leverage = 100;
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
