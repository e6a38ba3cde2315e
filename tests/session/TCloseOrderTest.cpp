// The close ticket's logic: the close bill made from an open position.

#include "TCloseOrder.h"
#include "TCustomerItem.h"

#include <gtest/gtest.h>

using namespace kmx;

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
    position.CloseQty = 2;
    position.UnitSize = 10000;
    position.Amount = 50000;
    position.CloseAmount = 20000;
    position.OpenPrice = 1.1;

    EXPECT_DOUBLE_EQ(TCloseOrder::OpenLots(position, customer), 0.3);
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
