#pragma once

#include "TCustBillItem.h"
#include "TTicketRules.h"

namespace kmx {

class TProductItem;

// The pending-order ticket's logic without widgets, shared by the ticket screen and kmxcli: the
// change of a pending order's stop-loss and take-profit, measured from its entry price.
class TPendOrder
{
public:
    // The entry of the ticket's kind list for the order: 0 sell limit entry, 1 sell stop entry,
    // 2 buy limit entry, 3 buy stop entry.
    static int KindIndex(const TCustBillItem& order);
    // The checks of a change, in their order: a stop-loss that changes and is not 0 must keep
    // StopPips points from the entry price, then a take-profit LimitPips points (bounds unrounded).
    // Unchanged values are not checked. A failure tells `refused` (when not null) the bound broken.
    static TTicketFailure CheckModify(const TProductItem& product,
                                      const TCustBillItem& order,
                                      double stop,
                                      double limit,
                                      TTicketBound* refused = nullptr);
    // The level proposed when the customer ticks the stop-loss (isStop) or take-profit box of an
    // order without one: the bound from its entry price.
    static double ProposeStopLimit(const TProductItem& product, const TCustBillItem& order, bool isStop);
};

} // namespace kmx
