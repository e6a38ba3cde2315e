/*
 * Implements the pending-order ticket's rules on top of TTicketRules. The stop-loss and
 * take-profit checks and proposals all measure from the order's OpenPrice, which is its entry
 * price, and never from the live quote. KindIndex maps the order's side and stype to a row of the
 * ticket's kind list.
 */
#include "TPendOrder.h"

#include "TProductItem.h"

namespace kmx {

namespace {

// An itype of 0 marks a sell; every other value is treated as a buy.
constexpr int kSell = 0;

} // namespace

int TPendOrder::KindIndex(const TCustBillItem& order)
{
    // Sell rows come first, so a sell starts at 0 and a buy at 2. Any stype other than "EL" adds
    // 1; for example, a buy "ES" gives 2 + 1 = 3.
    const int side = order.itype == kSell ? 0 : 2;
    return side + (order.stype == "EL" ? 0 : 1);
}

TTicketFailure TPendOrder::CheckModify(const TProductItem& product,
                                       const TCustBillItem& order,
                                       double stop,
                                       double limit,
                                       TTicketBound* refused)
{
    // The order's present Stop and Limit are passed last so the rule check can compare the new
    // values against them.
    return TTicketRules::CheckLevels(stop, limit,
                                     TTicketRules::OrderPriceBounds(product, order.itype == kSell, order.OpenPrice),
                                     refused, order.Stop, order.Limit);
}

double TPendOrder::ProposeStopLimit(const TProductItem& product, const TCustBillItem& order, bool isStop)
{
    // The direction flag is filled in but not needed here; only the bound itself is proposed.
    bool mustBeAbove = false;
    return TTicketRules::OrderPriceBound(product, order.itype == kSell, isStop, order.OpenPrice, mustBeAbove);
}

} // namespace kmx
