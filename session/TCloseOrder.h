#pragma once

#include "TCustBillItem.h"

#include <cstdint>

namespace kmx {

class TCustomerItem;

// The close ticket's logic without widgets, shared by the ticket screen and kmxcli.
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
};

} // namespace kmx
