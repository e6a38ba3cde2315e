#pragma once

#include "TCustBillItem.h"
#include "TTicketRules.h"

#include <cstdint>

namespace kmx {

class TCustomerItem;
class TProductItem;

// The close ticket's logic without widgets, shared by the ticket screen and kmxcli: the close bill
// of an open position and the change of its stop-loss and take-profit.
class TCloseOrder
{
public:
    // The close bill for `shownQty` lots (as the customer sees them) of an open position: a copy
    // of the position on the opposite side, order kind "CT", no number of its own, referring to
    // the position; reserved: the integer the caller passes on (the main window gives 0).
    static TCustBillItem
    CloseBill(const TCustBillItem& position, const TCustomerItem& customer, double shownQty, int32_t reserved = 0);
    // The lots still open in the position, as the customer sees them.
    static double OpenLots(const TCustBillItem& position, const TCustomerItem& customer);

    // Whether a new stop-loss and take-profit (0: none) are those the position already has; then
    // nothing is to be sent.
    static bool Unchanged(const TCustBillItem& position, double stop, double limit);
    // The checks of a stop/limit change, in their order: a stop-loss that changes and is not 0 must
    // keep its distance from the current quote (bound rounded to the product's decimals), then a
    // take-profit likewise (bound unrounded). Unchanged values are not checked. A failure tells
    // `refused` (when not null) the bound the level broke.
    static TTicketFailure CheckStopLimit(const TProductItem& product,
                                         const TCustBillItem& position,
                                         double stop,
                                         double limit,
                                         TTicketBound* refused = nullptr);
    // The level proposed when the customer ticks the stop-loss (isStop) or take-profit box of a
    // position without one: StopPips or LimitPips points from the quote that would close it.
    static double ProposeStopLimit(const TProductItem& product, const TCustBillItem& position, bool isStop);
};

} // namespace kmx
