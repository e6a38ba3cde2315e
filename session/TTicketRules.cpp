/*
 * Implements the ticket rules without widgets. Price bounds come in two kinds: QuoteBounds takes
 * them from the product's own quote rules, OrderPriceBounds measures StopPips or LimitPips points
 * from an order price. CheckLevels then tests the stop-loss before the take-profit through Keeps,
 * which reports the broken bound to the caller. Quantities builds the lot list and its display
 * texts and preselects by comparing texts.
 */
#include "TTicketRules.h"

#include "NumberFormat.h"
#include "TProducts.h"

#include <cmath>

namespace kmx {

namespace {

// A product is offered on a ticket only when its State equals this value.
constexpr int kTradableState = 1;
// Prices are compared with this much slack, so a level typed exactly on the bound passes.
constexpr double kPriceSlack = 1e-9;

} // namespace

std::vector<TTicketRules::ProductChoice> TTicketRules::TradableProducts(TProducts& products)
{
    std::vector<ProductChoice> choices;
    // The products stay locked for the whole loop, so the count and the items read belong to one
    // state of the collection.
    TQxLock lock(products);
    for (int i = 0; i < products.Count(); ++i) {
        const TProductItem& product = *products.Items(i);
        if (product.State == kTradableState) {
            choices.push_back({product.Symbol, product.sName});
        }
    }
    return choices;
}

TTicketRules::QuantityChoices
TTicketRules::Quantities(const std::string& qtyList, double maximum, double lotFactor, double wantedLots)
{
    QuantityChoices choices;
    // An empty company list falls back to the built-in values; both paths cut the list at
    // `maximum` customer lots.
    choices.Lots = qtyList.empty() ? LotListFromValues(DefaultLotList(), maximum) : LotListFromText(qtyList, maximum);
    choices.Texts = FormatLotList(choices.Lots, lotFactor);
    // Matching on the shown text avoids comparing doubles; when no text matches, Selected stays at
    // its initial 0, the first entry.
    const std::string wanted = FormatLot(wantedLots, lotFactor);
    for (size_t i = 0; i < choices.Texts.size(); ++i) {
        if (choices.Texts[i] == wanted) {
            choices.Selected = int(i);
            break;
        }
    }
    return choices;
}

double TTicketRules::Point(const TProductItem& product)
{
    // Digit 5 gives 0.00001; Digit 2 gives 0.01.
    return std::pow(10.0, -product.Digit);
}

double
TTicketRules::OrderPriceBound(const TProductItem& product, bool isSell, bool isStop, double price, bool& mustBeAbove)
{
    // A sell's stop-loss and a buy's take-profit must lie above the price, the other two below.
    // Example: Digit 5, StopPips 30, a buy at 1.10000 with isStop gives mustBeAbove false and
    // bound 1.10000 - 0.00030 = 1.09970.
    mustBeAbove = isSell == isStop;
    const double distance = (isStop ? product.StopPips : product.LimitPips) * Point(product);
    return mustBeAbove ? price + distance : price - distance;
}

bool TTicketRules::WithinBound(double level, double bound, bool mustBeAbove)
{
    // The slack lets a level typed exactly on a bound pass even when the bound came out a hair off
    // through floating-point arithmetic.
    return mustBeAbove ? level >= bound - kPriceSlack : level <= bound + kPriceSlack;
}

bool TTicketRules::Keeps(double level, double bound, bool mustBeAbove, TTicketBound* refused)
{
    if (WithinBound(level, bound, mustBeAbove)) {
        return true;
    }
    // The bound is written only on failure, so on success the caller's TTicketBound keeps what it
    // held.
    if (refused) {
        *refused = {bound, mustBeAbove};
    }
    return false;
}

TLevelBounds TTicketRules::QuoteBounds(const TProductItem& product, bool isSell)
{
    TLevelBounds bounds;
    // The product decides the bound and writes MustBeAbove into the field passed to it.
    bounds.Stop.Bound = product.GetStopLimitBound(isSell, true, bounds.Stop.MustBeAbove);
    bounds.Limit.Bound = product.GetStopLimitBound(isSell, false, bounds.Limit.MustBeAbove);
    return bounds;
}

TLevelBounds TTicketRules::OrderPriceBounds(const TProductItem& product, bool isSell, double price)
{
    TLevelBounds bounds;
    bounds.Stop.Bound = OrderPriceBound(product, isSell, true, price, bounds.Stop.MustBeAbove);
    bounds.Limit.Bound = OrderPriceBound(product, isSell, false, price, bounds.Limit.MustBeAbove);
    return bounds;
}

TTicketFailure TTicketRules::CheckLevels(double stop,
                                         double limit,
                                         const TLevelBounds& bounds,
                                         TTicketBound* refused,
                                         double keptStop,
                                         double keptLimit)
{
    // An unchanged level is not rechecked, so a bill keeps a level the market has since moved
    // past. Both levels failing reports Stop, because the stop-loss is tested first and `refused`
    // then holds its bound.
    if (stop != 0 && stop != keptStop && !Keeps(stop, bounds.Stop.Bound, bounds.Stop.MustBeAbove, refused)) {
        return TTicketFailure::Stop;
    }
    if (limit != 0 && limit != keptLimit && !Keeps(limit, bounds.Limit.Bound, bounds.Limit.MustBeAbove, refused)) {
        return TTicketFailure::Limit;
    }
    return TTicketFailure::None;
}

std::string TTicketRules::DistanceHint(const std::string& prefix, const TProductItem& product, int pips)
{
    // A distance of 0 means no least distance, so the hint is the prefix without a number.
    if (pips == 0) {
        return prefix;
    }
    return FormatPrice(product.Digit, false, prefix, pips * product.dUnit);
}

double TTicketRules::Step(double value, double increment, double minimum, double maximum, bool up)
{
    // A value equal to the increment counts as empty: with increment 0.0001, value 0.0001 and
    // minimum 1.0950 the step gives 1.0950, not 0.0002 or 0.
    if (value != 0 && value != increment) {
        return up ? value + increment : value - increment;
    }
    if (minimum != 0) {
        return minimum;
    }
    if (maximum != 0) {
        return maximum;
    }
    return value;
}

} // namespace kmx
