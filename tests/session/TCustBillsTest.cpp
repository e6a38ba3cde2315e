/*
 * Tests a collection of customer bills over a shared product list: how a bill's floating result
 * comes from its product's quote, how quotes reach only matching bills, and how pushed bills are
 * merged in. Also tests lookup by id and per-symbol, per-direction summaries. The fixture gives
 * EURUSD and USDJPY fixed Bid, Ask and Rate. One collection holds open positions and one holds
 * pending orders, and both read the same products. The summary test shows the order of calls:
 * positions take a tick before the summaries, which add up the positions' new results.
 */
#include "TCustBills.h"
#include "TCustBillSumms.h"
#include "TProducts.h"

#include <gtest/gtest.h>

using namespace kmx;

namespace {

class CustBillsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TProductItem* eur = products.Add();
        eur->Symbol = "EURUSD";
        eur->itype = 1;
        eur->Digit = 4;
        eur->Bid = 1.2010;
        eur->Ask = 1.2012;
        eur->Rate = 1;
        TProductItem* jpy = products.Add();
        jpy->Symbol = "USDJPY";
        jpy->itype = 2;
        jpy->Digit = 2;
        jpy->Bid = 79.98;
        jpy->Ask = 80.00;
        // Rate turns the JPY result into the account currency: (80.50 - 80.00) * 100000 = 50000
        // JPY, times 0.0125 gives 625.
        jpy->Rate = 0.0125;
    }

    // Qty counts whole units of 100000, so 300000 gives 3. dUnit is the pip size, 0.01 for USDJPY
    // and 0.0001 for anything else, including a lowercase "eurusd".
    static TCustBillItem& fill(TCustBillItem& b, const char* symbol, int itype, double open, int amount = 100000)
    {
        b.Symbol = symbol;
        b.itype = itype;
        b.OpenPrice = open;
        b.Amount = amount;
        b.Qty = amount / 100000;
        b.dUnit = std::string(symbol) == "USDJPY" ? 0.01 : 0.0001;
        b.State = 1;
        return b;
    }

    // Returns the bill ids in collection order, so the tests can check the sort order.
    static std::vector<std::string> ids(const TCustBills& bills)
    {
        std::vector<std::string> out;
        for (int i = 0; i < bills.Count(); ++i) {
            out.push_back(bills.Items(i)->BillId);
        }
        return out;
    }

    // Only the symbol is set. The prices a tick leads to come from the fixture's products.
    static TQuoteRecord tick(const char* symbol)
    {
        TQuoteRecord q;
        q.SetSymbol(symbol);
        return q;
    }

    TProducts products;
    TCustBills positions{TCustBills::kOpenPositions, &products};
    TCustBills pending{TCustBills::kPendingOrders, &products};
};

} // namespace

TEST_F(CustBillsTest, RecalcGivesTheFloatingResultOfBuysAndSells)
{
    struct Case
    {
        const char* symbol;
        int itype;
        double open;
        int amount, closeAmount;
        double closePrice;
        int pips;
        double mtmpl, pointValue;
    };
    // A buy closes at Bid: (1.2010 - 1.2000) / 0.0001 = 10 pips, times a point value of 10 gives
    // 100. In the third row only 300000 - 100000 = 200000 is still open, so the point value is 20
    // and the result is 200.
    const Case cases[] = {
        {"EURUSD", 1, 1.2000, 100000, 0, 1.2010, 10, 100, 10},      // a buy closes at the Bid
        {"EURUSD", 0, 1.2000, 100000, 0, 1.2012, -12, -120, 10},    // a sell closes at the Ask
        {"EURUSD", 1, 1.2000, 300000, 100000, 1.2010, 10, 200, 20}, // only the remaining amount counts
        {"USDJPY", 0, 80.50, 100000, 0, 80.00, 50, 625, 12.5},      // the profit in JPY converted by Rate
    };
    for (const Case& c : cases) {
        TCustBillItem* bill = positions.AddBill("B1");
        fill(*bill, c.symbol, c.itype, c.open, c.amount).CloseAmount = c.closeAmount;
        // Reset so the check below shows that Recalc itself set the flag.
        positions.TickChanged = false;
        positions.Recalc(*bill);
        EXPECT_EQ(bill->ClosePrice, c.closePrice) << c.symbol << c.itype;
        EXPECT_EQ(bill->pips, c.pips) << c.symbol << c.itype;
        EXPECT_NEAR(bill->MTMpl, c.mtmpl, 1e-6) << c.symbol << c.itype;
        EXPECT_NEAR(bill->PointValue, c.pointValue, 1e-9) << c.symbol << c.itype;
        EXPECT_TRUE(positions.TickChanged);
        // Removed so the next row can add B1 again.
        positions.DeleteBill("B1");
    }

    // There is no GBPUSD product, so Recalc leaves the bill alone and does not set TickChanged.
    TCustBillItem* orphan = positions.AddBill("B2");
    fill(*orphan, "GBPUSD", 1, 1.5);
    positions.TickChanged = false;
    positions.Recalc(*orphan);
    EXPECT_EQ(orphan->ClosePrice, 0) << "a bill without a product is left alone";
    EXPECT_FALSE(positions.TickChanged);
}

TEST_F(CustBillsTest, QuoteRecomputesOnlyBillsOfItsSymbol)
{
    fill(*positions.AddBill("B1"), "EURUSD", 1, 1.2000);
    fill(*positions.AddBill("B2"), "USDJPY", 1, 79.00);
    // The lowercase symbol still reaches the EURUSD bill, but the USDJPY bill is not recomputed
    // and keeps ClosePrice 0.
    positions.OnTick(tick("eurusd"));
    EXPECT_TRUE(positions.TickChanged);
    EXPECT_EQ(positions.Items(0)->pips, 10);
    EXPECT_EQ(positions.Items(1)->ClosePrice, 0);

    positions.OnTick(tick("GBPUSD"));
    EXPECT_FALSE(positions.TickChanged);

    // Pending orders only learn the price they would be filled at now.
    TCustBillItem* sellOrder = pending.AddBill("P1");
    // A pending order gets the price it would be filled at now: a sell gets the Bid and a buy gets
    // the Ask. No profit is computed and TickChanged stays false.
    fill(*sellOrder, "EURUSD", 0, 1.1900).State = 2;
    TCustBillItem* buyOrder = pending.AddBill("P2");
    fill(*buyOrder, "EURUSD", 1, 1.1900).State = 2;
    pending.OnTick(tick("EURUSD"));
    EXPECT_EQ(sellOrder->ClosePrice, 1.2010);
    EXPECT_EQ(buyOrder->ClosePrice, 1.2012);
    EXPECT_EQ(buyOrder->MTMpl, 0);
    EXPECT_FALSE(pending.TickChanged);
}

TEST_F(CustBillsTest, MergeOfPushedBillsRemovesInsertsInOrderAndUpdates)
{
    fill(*positions.AddBill("B200"), "EURUSD", 1, 1.1000);
    fill(*positions.AddBill("B400"), "EURUSD", 1, 1.1000);
    fill(*positions.AddBill("B600"), "EURUSD", 1, 1.1000);
    int updates = 0;
    // Counts notifications so the test can show that a whole merge raises only one.
    positions.OnUpdate = [&](TQxCollection&, TQxCollectionItem*) { ++updates; };

    TQxCollectionOf<TCustBillItem> pushed("TCustBills");
    auto push = [&](const char* id, int state, double open) {
        TCustBillItem* b = pushed.Add();
        fill(*b, "EURUSD", 1, open).State = state;
        b->BillId = id;
    };
    push("B400", 3, 1.1000); // closed: removed
    push("B500", 1, 1.2000); // new: inserted between B200 and B600
    push("B200", 1, 1.1990); // changed: every property taken over
    push("B999", 3, 1.1000); // closed but never known here: nothing happens
    positions.Merge(pushed);

    EXPECT_EQ(ids(positions), (std::vector<std::string>{"B200", "B500", "B600"}));
    TCustBillItem* b = nullptr;
    // The lookup ignores case. B500 opened at 1.2000 and is already at 10 pips against the Bid of
    // 1.2010.
    ASSERT_TRUE(positions.FindBill("b500", b));
    EXPECT_EQ(b->pips, 10) << "merged bills are recomputed at once";
    ASSERT_TRUE(positions.FindBill("B200", b));
    EXPECT_EQ(b->OpenPrice, 1.1990);
    // The open price 1.1990 taken over from the push gives (1.2010 - 1.1990) / 0.0001 = 20 pips.
    EXPECT_EQ(b->pips, 20);
    EXPECT_EQ(updates, 1) << "one notification for the whole push";

    // A pending-order collection keeps bills of state 2; an order that became a position leaves it.
    fill(*pending.AddBill("P1"), "EURUSD", 1, 1.1900).State = 2;
    pushed.Clear();
    push("P1", 1, 1.1900);
    push("P2", 2, 1.1800);
    pending.Merge(pushed);
    EXPECT_EQ(ids(pending), (std::vector<std::string>{"P2"}));
    EXPECT_EQ(pending.Items(0)->ClosePrice, 1.2010) << "the open-position formula applies to merged orders";
}

TEST_F(CustBillsTest, FindBillSearchesBySortOrderOrScansWhenResorted)
{
    // Bills are added out of order but kept sorted by id.
    for (const char* id : {"B3", "B1", "B2"}) {
        fill(*positions.AddBill(id), id[1] == '2' ? "USDJPY" : "EURUSD", 1, 1.0);
    }
    EXPECT_EQ(ids(positions), (std::vector<std::string>{"B1", "B2", "B3"}));
    int index = -1;
    // B25 sorts after B2 and before B3, so it is not found and index 2 is where it would go.
    EXPECT_FALSE(positions.FindBillIndex("B25", index));
    EXPECT_EQ(index, 2) << "the insertion point";

    // After sorting by Symbol the order is B1, B3, B2, and the id is found by a scan.
    positions.Sort("Symbol"); // EURUSD, EURUSD, USDJPY
    ASSERT_TRUE(positions.FindBillIndex("b2", index));
    EXPECT_EQ(positions.Items(index)->BillId, "B2");
    // An unknown id still gives true here, and the count stays at 3.
    EXPECT_TRUE(positions.DeleteBill("B404"));
    EXPECT_EQ(positions.Count(), 3);
}

TEST_F(CustBillsTest, SummariesAddUpOpenPositionsPerSymbolAndDirection)
{
    TCustBillSumms summs(&products, &positions);
    fill(*positions.AddBill("B1"), "EURUSD", 1, 1.2000).CustId = "800001";
    // The lowercase symbol falls into the EURUSD group, and 200000 gives Qty 2.
    fill(*positions.AddBill("B2"), "eurusd", 1, 1.1990, 200000);
    fill(*positions.AddBill("B3"), "EURUSD", 0, 1.2020);
    fill(*positions.AddBill("B4"), "USDJPY", 1, 79.00);
    // Four bills make three groups: EURUSD buys, the EURUSD sell, and the USDJPY buy.
    summs.Rebuild();
    ASSERT_EQ(summs.Count(), 3);

    TCustBillSummItem* buys = nullptr;
    ASSERT_TRUE(summs.FindSumm("EURUSD", 1, buys));
    // CustId comes from B1, the only bill in the group that has one.
    EXPECT_EQ(buys->CustId, "800001");
    EXPECT_EQ(buys->SumQty, 3);
    EXPECT_EQ(buys->SumAmount, 300000);
    // The open prices are added as they are, without weighting by amount.
    EXPECT_DOUBLE_EQ(buys->SumOpenPrice, 1.2000 + 1.1990);

    // The observers run in order: positions first, then the summaries see their new results.
    positions.OnTick(tick("EURUSD"));
    summs.OnTick(tick("EURUSD"));
    EXPECT_TRUE(summs.TickChanged);
    // B1 gives 10 pips * 10 = 100 and B2 gives 20 pips * 20 = 400.
    EXPECT_NEAR(buys->SumMTMpl, 100 + 400, 1e-6);
    EXPECT_EQ(buys->ClosePrice, 1.2010);
    TCustBillSummItem* sells = nullptr;
    ASSERT_TRUE(summs.FindSumm("EURUSD", 0, sells));
    // The sell opened at 1.2020 and closes at the Ask of 1.2012, so 8 pips * 10 = 80.
    EXPECT_NEAR(sells->SumMTMpl, 80, 1e-6);
    TCustBillSummItem* yen = nullptr;
    ASSERT_TRUE(summs.FindSumm("USDJPY", 1, yen));
    EXPECT_EQ(yen->SumMTMpl, 0) << "another symbol's quote leaves it alone";

    summs.OnTick(tick("GBPUSD"));
    EXPECT_FALSE(summs.TickChanged);
    positions.DeleteBill("B2");
    // Recomputing the group after B2 is deleted leaves only B1's single unit.
    summs.RecalcSumm("eurusd", 1);
    EXPECT_EQ(buys->SumQty, 1);
}
