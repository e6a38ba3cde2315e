#include "TNewOrder.h"

#include "TCustomerItem.h"
#include "TProductItem.h"

#include <cmath>

namespace kmx {

namespace {

constexpr int kSell = 0;
constexpr int kBuy = 1;
constexpr int kStateMarket = 1;
// Prices are compared with this much slack, so a level typed exactly on the bound passes.
constexpr double kPriceSlack = 1e-9;

bool WithinBound(double level, double bound, bool mustBeAbove)
{
    return mustBeAbove ? level >= bound - kPriceSlack : level <= bound + kPriceSlack;
}

} // namespace

TCustBillItem TNewOrder::MarketBill(const TProductItem& product,
                                    const TCustomerItem& customer,
                                    bool buy,
                                    double shownQty,
                                    double stop,
                                    double limit)
{
    TCustBillItem bill;
    const double lotFactor = customer.GetLotFactor();
    bill.Symbol = product.Symbol;
    bill.CustId = customer.CustId;
    bill.itype = buy ? kBuy : kSell;
    bill.stype = "MO";
    bill.dUnit = product.dUnit;
    bill.UnitSize = int32_t(std::lround(lotFactor * product.DAmount));
    bill.Leverage = customer.Leverage;
    bill.Qty = lotFactor > 0 ? int32_t(std::lround(shownQty / lotFactor)) : 0;
    bill.Amount = bill.Qty * bill.UnitSize;
    bill.OpenPrice = buy ? product.Ask : product.Bid;
    bill.ClosePrice = buy ? product.Bid : product.Ask;
    bill.Stop = stop;
    bill.Limit = limit;
    bill.PointValue = bill.Amount * bill.dUnit * product.Rate;
    bill.usedMrg = bill.Leverage > 0 ? bill.Amount / double(bill.Leverage) * product.MRate : 0;
    bill.State = kStateMarket;
    return bill;
}

TNewOrder::Failure TNewOrder::CheckMarket(const TProductItem& product, const TCustBillItem& bill)
{
    const bool isSell = bill.itype == kSell;
    bool mustBeAbove = false;
    if (bill.Stop != 0) {
        const double bound = product.GetStopLimitBound(isSell, true, mustBeAbove);
        if (!WithinBound(bill.Stop, bound, mustBeAbove)) {
            return Failure::Stop;
        }
    }
    if (bill.Limit != 0) {
        const double bound = product.GetStopLimitBound(isSell, false, mustBeAbove);
        if (!WithinBound(bill.Limit, bound, mustBeAbove)) {
            return Failure::Limit;
        }
    }
    return Failure::None;
}

} // namespace kmx
