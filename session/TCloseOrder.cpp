#include "TCloseOrder.h"

#include "NumberRounding.h"
#include "TCustomerItem.h"
#include "TProductItem.h"

#include <cmath>

namespace kmx {

namespace {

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
    bill.itype = position.itype == 0 ? 1 : 0;
    bill.Qty = lotFactor > 0 ? int32_t(std::lround(shownQty / lotFactor)) : 0;
    bill.CloseQty = 0;
    bill.Amount = bill.Qty * position.UnitSize;
    bill.CloseAmount = 0;
    bill.RefBillId = position.BillId;
    return bill;
}

double TCloseOrder::OpenLots(const TCustBillItem& position, const TCustomerItem& customer)
{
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
    const bool isSell = position.itype == kSell;
    bool mustBeAbove = false;
    if (stop != position.Stop && stop != 0) {
        const double bound = RoundTo(product.GetStopLimitBound(isSell, true, mustBeAbove), product.Digit);
        if (!TTicketRules::Keeps(stop, bound, mustBeAbove, refused)) {
            return TTicketFailure::Stop;
        }
    }
    if (limit != position.Limit && limit != 0) {
        const double bound = product.GetStopLimitBound(isSell, false, mustBeAbove);
        if (!TTicketRules::Keeps(limit, bound, mustBeAbove, refused)) {
            return TTicketFailure::Limit;
        }
    }
    return TTicketFailure::None;
}

double TCloseOrder::ProposeStopLimit(const TProductItem& product, const TCustBillItem& position, bool isStop)
{
    // A buy position closes at Bid, a sell position at Ask.
    const bool isSell = position.itype == kSell;
    bool mustBeAbove = false;
    return TTicketRules::OrderPriceBound(product, isSell, isStop, isSell ? product.Ask : product.Bid, mustBeAbove);
}

} // namespace kmx
