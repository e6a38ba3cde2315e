#pragma once

#include "TCustBillItem.h"

namespace kmx {

class TCustomerItem;
class TProductItem;

// The new-order ticket's logic without widgets, shared by the ticket screen and kmxcli: gathering a
// market order's bill from the product's current quote and checking its stop-loss and take-profit
// against the product's distances.
class TNewOrder
{
public:
    // The field of the first failed check.
    enum class Failure
    {
        None,
        Stop,
        Limit,
    };

    // A market order ("MO", State 1) for `shownQty` lots as the customer sees them (customer lots
    // times the lot factor). stop and limit: 0 for none. The price is the quote of this moment.
    static TCustBillItem MarketBill(const TProductItem& product,
                                    const TCustomerItem& customer,
                                    bool buy,
                                    double shownQty,
                                    double stop,
                                    double limit);

    // The checks of a market order, in their order: the stop-loss, then the take-profit against
    // the current quote.
    static Failure CheckMarket(const TProductItem& product, const TCustBillItem& bill);
};

} // namespace kmx
