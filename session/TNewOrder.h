#pragma once

#include "TCustBillItem.h"
#include "TTicketRules.h"

namespace kmx {

class TCustomerItem;
class TProductItem;

// The new-order ticket's logic without widgets, shared by the ticket screen and kmxcli: gathering a
// market or pending order's bill from the product's current quote and checking its prices against
// the product's distances.
class TNewOrder
{
public:
    using Failure = TTicketFailure;

    // A market order ("MO", State 1) for `shownQty` lots as the customer sees them (customer lots
    // times the lot factor). stop and limit: 0 for none. The price is the quote of this moment.
    static TCustBillItem MarketBill(const TProductItem& product,
                                    const TCustomerItem& customer,
                                    bool buy,
                                    double shownQty,
                                    double stop,
                                    double limit);

    // A pending entry order (State 2) at `entryPrice`. Its kind follows the price, not the
    // customer's choice: a buy above the current quote of its side is a stop entry ("ES"), else a
    // limit entry ("EL"); a sell above it is "EL", else "ES".
    static TCustBillItem PendingBill(const TProductItem& product,
                                     const TCustomerItem& customer,
                                     bool buy,
                                     double shownQty,
                                     double entryPrice,
                                     double stop,
                                     double limit);

    // The checks of the submission, in their order. A market order: the stop-loss, then the
    // take-profit against the current quote. A pending order: the entry price (not 0, HangPips
    // from the quote on the side of its kind), then the stop-loss and the take-profit against the
    // entry price, their bounds rounded to the product's decimals. A failure tells `refused` (when
    // not null) the bound the price broke.
    static Failure Check(const TProductItem& product, const TCustBillItem& bill, TTicketBound* refused = nullptr);
    static Failure CheckMarket(const TProductItem& product, const TCustBillItem& bill, TTicketBound* refused = nullptr);
    static Failure
    CheckPending(const TProductItem& product, const TCustBillItem& bill, TTicketBound* refused = nullptr);

    // The entry price the pending page proposes for a side and kind (limitKind: limit entry, else
    // stop entry): `current` when it is not 0 and already on the allowed side of the bound, else
    // the bound, HangPips points from the quote (Bid for a sell, Ask for a buy).
    static double ProposeEntryPrice(const TProductItem& product, bool buy, bool limitKind, double current);
};

} // namespace kmx
