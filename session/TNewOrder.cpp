/*
 * Builds new market and pending bills from a product and a customer, and checks their price levels
 * before they are sent. NewBill fills the fields both kinds share, including quantity, amount,
 * point value and margin. MarketBill and PendingBill add the order type, prices and state. Check
 * chooses the market or pending rules by stype. ProposeEntryPrice suggests a pending entry price
 * HangPips away from the market.
 */
#include "TNewOrder.h"

#include "NumberRounding.h"
#include "TCustomerItem.h"
#include "TProductItem.h"

#include <cmath>

namespace kmx {

namespace {

constexpr int kSell = 0;
constexpr int kBuy = 1;
constexpr int kStateMarket = 1;
constexpr int kStatePending = 2;

// The fields every new bill takes from the product and the customer.
TCustBillItem NewBill(const TProductItem& product, const TCustomerItem& customer, bool buy, double shownQty)
{
    TCustBillItem bill;
    const double lotFactor = customer.GetLotFactor();
    bill.Symbol = product.Symbol;
    bill.CustId = customer.CustId;
    bill.itype = buy ? kBuy : kSell;
    bill.dUnit = product.dUnit;
    // Example: a lot factor of 0.1 with a DAmount of 100000 gives a UnitSize of 10000.
    bill.UnitSize = int32_t(std::lround(lotFactor * product.DAmount));
    bill.Leverage = customer.Leverage;
    // The displayed quantity is in customer lots. A shown 1.0 with a lot factor of 0.1 gives a Qty
    // of 10, and a lot factor of 0 gives 0 instead of dividing by zero.
    bill.Qty = lotFactor > 0 ? int32_t(std::lround(shownQty / lotFactor)) : 0;
    // The product is computed in int32, so 10 × 10000 gives 100000.
    bill.Amount = bill.Qty * bill.UnitSize;
    bill.PointValue = bill.Amount * bill.dUnit * product.Rate;
    // Margin is the amount over the leverage, scaled by MRate; a leverage of 0 gives 0 margin.
    bill.usedMrg = bill.Leverage > 0 ? bill.Amount / double(bill.Leverage) * product.MRate : 0;
    return bill;
}

} // namespace

TCustBillItem TNewOrder::MarketBill(const TProductItem& product,
                                    const TCustomerItem& customer,
                                    bool buy,
                                    double shownQty,
                                    double stop,
                                    double limit)
{
    TCustBillItem bill = NewBill(product, customer, buy, shownQty);
    bill.stype = "MO";
    // A buy opens at Ask and would close at Bid; a sell does the reverse.
    bill.OpenPrice = buy ? product.Ask : product.Bid;
    bill.ClosePrice = buy ? product.Bid : product.Ask;
    bill.Stop = stop;
    bill.Limit = limit;
    bill.State = kStateMarket;
    return bill;
}

TCustBillItem TNewOrder::PendingBill(const TProductItem& product,
                                     const TCustomerItem& customer,
                                     bool buy,
                                     double shownQty,
                                     double entryPrice,
                                     double stop,
                                     double limit)
{
    TCustBillItem bill = NewBill(product, customer, buy, shownQty);
    bill.OpenPrice = entryPrice;
    // Price is the current price the order side trades at.
    bill.Price = buy ? product.Ask : product.Bid;
    const bool above = entryPrice > bill.Price;
    // A buy above the market or a sell below it is "ES", and the other two cases are "EL".
    // Example: a buy at 1.1050 with Ask 1.1000 is "ES".
    bill.stype = buy == above ? "ES" : "EL";
    bill.Stop = stop;
    bill.Limit = limit;
    bill.State = kStatePending;
    return bill;
}

TNewOrder::Failure TNewOrder::Check(const TProductItem& product, const TCustBillItem& bill, TTicketBound* refused)
{
    // Any stype other than "MO" goes through the pending rules.
    return bill.stype == "MO" ? CheckMarket(product, bill, refused) : CheckPending(product, bill, refused);
}

TNewOrder::Failure TNewOrder::CheckMarket(const TProductItem& product, const TCustBillItem& bill, TTicketBound* refused)
{
    return TTicketRules::CheckLevels(bill.Stop, bill.Limit, TTicketRules::QuoteBounds(product, bill.itype == kSell),
                                     refused);
}

TNewOrder::Failure
TNewOrder::CheckPending(const TProductItem& product, const TCustBillItem& bill, TTicketBound* refused)
{
    bool mustBeAbove = false;
    const double bound = product.GetPendingBound(bill.itype == kSell, bill.stype == "ES", mustBeAbove);
    // An entry price of 0 is refused, and the reported bound is the one the entry price has to
    // respect.
    if (bill.OpenPrice == 0) {
        if (refused) {
            *refused = {bound, mustBeAbove};
        }
        return Failure::EntryPrice;
    }
    if (!TTicketRules::Keeps(bill.OpenPrice, bound, mustBeAbove, refused)) {
        return Failure::EntryPrice;
    }
    // The stop-loss and take-profit against the entry price, their bounds on the product's decimals.
    TLevelBounds bounds = TTicketRules::OrderPriceBounds(product, bill.itype == kSell, bill.OpenPrice);
    bounds.Stop.Bound = RoundTo(bounds.Stop.Bound, product.Digit);
    bounds.Limit.Bound = RoundTo(bounds.Limit.Bound, product.Digit);
    return TTicketRules::CheckLevels(bill.Stop, bill.Limit, bounds, refused);
}

double TNewOrder::ProposeEntryPrice(const TProductItem& product, bool buy, bool limitKind, double current)
{
    // Example: a HangPips of 20 with a point of 0.0001 gives a distance of 0.0020.
    const double distance = product.HangPips * TTicketRules::Point(product);
    // A sell limit and a buy stop lie above the market, the other two below it.
    const bool above = buy != limitKind;
    const double quote = buy ? product.Ask : product.Bid;
    // Example: a buy limit lies below the market, so with Ask 1.1000 and a distance of 0.0020 the
    // bound is 1.0980.
    const double bound = above ? quote + distance : quote - distance;
    // A nonzero current price is kept when WithinBound accepts it against the bound; otherwise the
    // bound itself is proposed.
    if (current != 0 && TTicketRules::WithinBound(current, bound, above)) {
        return current;
    }
    return bound;
}

} // namespace kmx
