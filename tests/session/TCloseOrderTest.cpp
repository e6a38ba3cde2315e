// The close and pending-order tickets' logic: the close bill made from an open position and the
// checks of a stop-loss and take-profit change.

#include "TCloseOrder.h"
#include "TCustomerItem.h"
#include "TPendOrder.h"
#include "TicketFixture.h"

#include <gtest/gtest.h>

using namespace kmx;

// Closing 0.2 of the 0.3 open lots gives a bill with Qty 2 and Amount 20000, and the side flips
// from buy (itype 1) to sell (itype 0). The new bill gets stype CT, has FId and BillId cleared,
// points back to the position through RefBillId, and keeps the position's symbol and open price.
TEST(TCloseOrder, CloseBillIsTheOppositeSideOfThePartToClose)
{
    TCustomerItem customer;
    customer.UnitSize = 10000; // lot factor 0.1
    TCustBillItem position;
    position.FId = 7;
    position.BillId = "10000001";
    position.Symbol = "EURUSD";
    position.itype = 1;
    position.stype = "MO";
    position.Qty = 5;
    // CloseQty and CloseAmount mark the part already closed, so 3 units or 30000 stay open, which
    // OpenLots reports as 0.3.
    position.CloseQty = 2;
    position.UnitSize = 10000;
    position.Amount = 50000;
    position.CloseAmount = 20000;
    position.OpenPrice = 1.1;

    EXPECT_DOUBLE_EQ(TCloseOrder::OpenLots(position, customer), 0.3);
    // The last argument appears unchanged in reserved_1 of the close bill.
    const TCustBillItem bill = TCloseOrder::CloseBill(position, customer, 0.2, 4);
    EXPECT_EQ(bill.FId, 0);
    EXPECT_EQ(bill.BillId, "");
    EXPECT_EQ(bill.RefBillId, "10000001");
    EXPECT_EQ(bill.stype, "CT");
    EXPECT_EQ(bill.itype, 0);
    EXPECT_EQ(bill.Qty, 2);
    EXPECT_EQ(bill.CloseQty, 0);
    EXPECT_EQ(bill.Amount, 20000);
    EXPECT_EQ(bill.CloseAmount, 0);
    EXPECT_EQ(bill.reserved_1, 4);
    EXPECT_EQ(bill.Symbol, "EURUSD");
    EXPECT_DOUBLE_EQ(bill.OpenPrice, 1.1);
}

namespace {

// Raises LimitPips to 20 on the shared ticket product; every bound named in the tests below is
// worked out with this product.
TProductItem Eurusd()
{
    TProductItem product = test::TicketProduct();
    product.LimitPips = 20;
    return product;
}

} // namespace

TEST(TCloseOrder, StopLimitChangeChecksOnlyChangedLevelsAgainstTheQuote)
{
    const TProductItem product = Eurusd();
    TCustBillItem buy;
    buy.itype = 1;
    buy.Stop = 1.0995; // already inside today's bound: kept without a check
    buy.Limit = 0;
    TCustBillItem sell = buy;
    sell.itype = 0;
    sell.Stop = 0;
    using F = TTicketFailure;
    struct Case
    {
        const TCustBillItem* position;
        double stop;
        double limit;
        F expected;
    };
    // Buy closes at Bid: stop <= 1.0990, limit >= 1.1020. Sell closes at Ask: stop >= 1.1012,
    // limit <= 1.0982.
    const Case cases[] = {
        {&buy, 1.0995, 1.1020, F::None},  {&buy, 1.0990, 0, F::None},   {&buy, 1.0991, 0, F::Stop},
        {&buy, 1.0995, 1.1019, F::Limit}, {&buy, 0, 0, F::None},        {&sell, 1.1012, 1.0982, F::None},
        {&sell, 1.1011, 0, F::Stop},      {&sell, 0, 1.0983, F::Limit},
    };
    for (const Case& c : cases) {
        // Labels each failing row with its side and levels so rows can be told apart.
        SCOPED_TRACE(testing::Message() << c.position->itype << " stop " << c.stop << " limit " << c.limit);
        EXPECT_EQ(TCloseOrder::CheckStopLimit(product, *c.position, c.stop, c.limit), c.expected);
    }
    // Only the stored levels (stop 1.0995, limit 0) count as unchanged, and a new limit of 1.1020
    // is a change.
    EXPECT_TRUE(TCloseOrder::Unchanged(buy, 1.0995, 0));
    EXPECT_FALSE(TCloseOrder::Unchanged(buy, 1.0995, 1.1020));
    // The proposed level is the nearest allowed one from the table above: 1.0990 for the buy's
    // stop and 1.0982 for the sell's limit.
    EXPECT_NEAR(TCloseOrder::ProposeStopLimit(product, buy, true), 1.0990, 1e-12);
    EXPECT_NEAR(TCloseOrder::ProposeStopLimit(product, sell, false), 1.0982, 1e-12);
}

TEST(TPendOrder, ChangesAreMeasuredFromTheEntryPriceNotTheQuote)
{
    const TProductItem product = Eurusd();
    TCustBillItem order;
    order.itype = 1;
    order.stype = "EL";
    order.OpenPrice = 1.0900; // far below the quote
    order.Stop = 1.0850;
    using F = TTicketFailure;
    // From 1.0900: buy stop <= 1.0890, buy limit >= 1.0920.
    EXPECT_EQ(TPendOrder::CheckModify(product, order, 1.0890, 1.0920), F::None);
    // The stop of 1.0891 lies above the bound of 1.0890 and fails. In the next call the stored
    // stop of 1.0850 is valid anyway, so only the limit of 1.0919 fails.
    EXPECT_EQ(TPendOrder::CheckModify(product, order, 1.0891, 0), F::Stop);
    EXPECT_EQ(TPendOrder::CheckModify(product, order, 1.0850, 1.0919), F::Limit);
    // The index is 0 for a sell EL, 1 for a sell ES, 2 for a buy EL and 3 for a buy ES.
    EXPECT_EQ(TPendOrder::KindIndex(order), 2);
    order.stype = "ES";
    EXPECT_EQ(TPendOrder::KindIndex(order), 3);
    order.itype = 0;
    EXPECT_EQ(TPendOrder::KindIndex(order), 1);
    order.stype = "EL";
    EXPECT_EQ(TPendOrder::KindIndex(order), 0);
    // A sell from 1.0900: stop >= 1.0910, limit <= 1.0880.
    EXPECT_EQ(TPendOrder::CheckModify(product, order, 1.0910, 1.0880), F::None);
    EXPECT_NEAR(TPendOrder::ProposeStopLimit(product, order, true), 1.0910, 1e-12);
    EXPECT_NEAR(TPendOrder::ProposeStopLimit(product, order, false), 1.0880, 1e-12);
}
