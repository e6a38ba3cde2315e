#include "TPendOrder.h"

#include "TProductItem.h"

namespace kmx {

namespace {

constexpr int kSell = 0;

} // namespace

int TPendOrder::KindIndex(const TCustBillItem& order)
{
    const int side = order.itype == kSell ? 0 : 2;
    return side + (order.stype == "EL" ? 0 : 1);
}

TTicketFailure TPendOrder::CheckModify(const TProductItem& product,
                                       const TCustBillItem& order,
                                       double stop,
                                       double limit,
                                       TTicketBound* refused)
{
    const bool isSell = order.itype == kSell;
    bool mustBeAbove = false;
    if (stop != order.Stop && stop != 0) {
        const double bound = TTicketRules::OrderPriceBound(product, isSell, true, order.OpenPrice, mustBeAbove);
        if (!TTicketRules::Keeps(stop, bound, mustBeAbove, refused)) {
            return TTicketFailure::Stop;
        }
    }
    if (limit != order.Limit && limit != 0) {
        const double bound = TTicketRules::OrderPriceBound(product, isSell, false, order.OpenPrice, mustBeAbove);
        if (!TTicketRules::Keeps(limit, bound, mustBeAbove, refused)) {
            return TTicketFailure::Limit;
        }
    }
    return TTicketFailure::None;
}

double TPendOrder::ProposeStopLimit(const TProductItem& product, const TCustBillItem& order, bool isStop)
{
    bool mustBeAbove = false;
    return TTicketRules::OrderPriceBound(product, order.itype == kSell, isStop, order.OpenPrice, mustBeAbove);
}

} // namespace kmx
