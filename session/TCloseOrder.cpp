/*
 * Builds the close bill for an open position, and checks or proposes its stop-loss and take-profit
 * levels. These are static helpers that work on a position, a customer and a product. Quantities
 * convert between the customer's lots and the bill's integer units through the customer's lot
 * factor. Price bounds come from TTicketRules, with the side read from itype.
 */
#include "TCloseOrder.h"

#include "NumberRounding.h"
#include "TCustomerItem.h"
#include "TProductItem.h"

#include <cmath>

namespace kmx {

namespace {

// itype 0 marks a sell; IsBuy treats only 1 as a buy.
constexpr int kSell = 0;

} // namespace

TCustBillItem
TCloseOrder::CloseBill(const TCustBillItem& position, const TCustomerItem& customer, double shownQty, int32_t reserved)
{
    TCustBillItem bill = position;
    const double lotFactor = customer.GetLotFactor();
    bill.FId = 0;
    bill.BillId.clear();
    bill.stype = "CT";
    bill.reserved_1 = reserved;
    // Flips the side: a sell (0) closes with a buy (1), and any other value closes with a sell.
    bill.itype = position.itype == 0 ? 1 : 0;
    // Converts lots to units, rounded half away from zero: a lot factor of 0.1 and 2.5 lots give
    // 25 units. A factor of 0 or below yields 0.
    bill.Qty = lotFactor > 0 ? int32_t(std::lround(shownQty / lotFactor)) : 0;
    bill.CloseQty = 0;
    bill.Amount = bill.Qty * position.UnitSize;
    bill.CloseAmount = 0;
    // Read from position, because bill.BillId was cleared above.
    bill.RefBillId = position.BillId;
    return bill;
}

double TCloseOrder::OpenLots(const TCustBillItem& position, const TCustomerItem& customer)
{
    // Example: Qty 30, CloseQty 5 and a lot factor of 0.1 give 2.5 lots.
    return (position.Qty - position.CloseQty) * customer.GetLotFactor();
}

bool TCloseOrder::Unchanged(const TCustBillItem& position, double stop, double limit)
{
    return stop == position.Stop && limit == position.Limit;
}

TTicketFailure TCloseOrder::CheckStopLimit(const TProductItem& product,
                                           const TCustBillItem& position,
                                           double stop,
                                           double limit,
                                           TTicketBound* refused)
{
    // The stop-loss bound on the product's decimals, the take-profit bound as it is.
    TLevelBounds bounds = TTicketRules::QuoteBounds(product, position.itype == kSell);
    bounds.Stop.Bound = RoundTo(bounds.Stop.Bound, product.Digit);
    return TTicketRules::CheckLevels(stop, limit, bounds, refused, position.Stop, position.Limit);
}

double TCloseOrder::ProposeStopLimit(const TProductItem& product, const TCustBillItem& position, bool isStop)
{
    // A buy position closes at Bid, a sell position at Ask.
    const bool isSell = position.itype == kSell;
    bool mustBeAbove = false;
    return TTicketRules::OrderPriceBound(product, isSell, isStop, isSell ? product.Ask : product.Bid, mustBeAbove);
}

} // namespace kmx
