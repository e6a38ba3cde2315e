// One quote through the session's observers in the order the session registers them.
#include "TCustBillSumms.h"
#include "TCustBills.h"
#include "TProducts.h"
#include "TTickContainer.h"

#include <gtest/gtest.h>

using namespace kmx;

// The observers run in registration order. The products round the bid 80.004 to 80.00 before the
// bills read it. The buy opened at 79.50 then shows (80.00 − 79.50) / 0.01 = 50 pips and MTMpl
// 100000 × 0.0125 × 0.5 = 625. The summary, registered last, sums that already-updated MTMpl.
TEST(TickChain, EachObserverSeesTheWorkOfTheOnesBeforeIt)
{
    TProducts products;
    TProductItem* jpy = products.Add();
    jpy->Symbol = "USDJPY";
    jpy->itype = 2;
    jpy->Digit = 2;
    // Both bill collections hold the product collection so they can look up quotes for their
    // symbols.
    TCustBills positions(TCustBills::kOpenPositions, &products);
    TCustBills pending(TCustBills::kPendingOrders, &products);
    TCustBillSumms summs(&products, &positions);
    TCustBillItem* position = positions.AddBill("B1");
    position->Symbol = "USDJPY";
    position->itype = 1;
    position->OpenPrice = 79.50;
    position->Amount = 100000;
    position->dUnit = 0.01;
    TCustBillItem* order = pending.AddBill("P1");
    order->Symbol = "USDJPY";
    order->itype = 0;
    // Rebuild before the tick creates the single USDJPY summary that the tick later updates.
    summs.Rebuild();

    TTickContainer container;
    container.AddSymbol("USDJPY", "USDJPY", 0.01, 3);
    // The order of this list is the order the observers are notified in; the later ones rely on
    // the products having been updated first.
    for (TQxCollection* observer : std::initializer_list<TQxCollection*>{&products, &positions, &pending, &summs}) {
        container.AddObserver(observer);
    }
    container.Active = true;

    TQuoteRecord quote;
    quote.SetSymbol("USDJPY");
    quote.bid = 80.004; // rounded to the product's 2 decimals before anyone uses it
    quote.ask = 80.03;
    std::string frame;
    quote.Encode(frame);
    // The encoded frame is fed straight into the receive handler as if it had come from the
    // network, so no socket is involved.
    container.OnIPClientRecvDataX(container.Client(), QString(), 0, TTickContainer::kQuoteMsgType, frame.data(),
                                  frame.size());

    EXPECT_EQ(jpy->Bid, 80.00);
    EXPECT_EQ(jpy->Rate, 0.0125);
    EXPECT_EQ(position->ClosePrice, 80.00);
    EXPECT_EQ(position->pips, 50);
    EXPECT_NEAR(position->MTMpl, 100000 * 0.0125 * 0.5, 1e-6);
    EXPECT_TRUE(positions.TickChanged);
    EXPECT_EQ(order->ClosePrice, 80.00) << "a sell order fills at the Bid";
    ASSERT_EQ(summs.Count(), 1);
    EXPECT_NEAR(summs.Items(0)->SumMTMpl, position->MTMpl, 1e-9);
    EXPECT_TRUE(summs.TickChanged);
}
