#pragma once

#include <string>
#include <vector>

namespace kmx {

class TProductItem;
class TProducts;

// The field of an order ticket whose check failed first.
enum class TTicketFailure
{
    None,
    EntryPrice,
    Stop,
    Limit,
};

// Where a refused price had to lie: at or above the bound (MustBeAbove) or at or below it.
struct TTicketBound
{
    double Bound = 0;
    bool MustBeAbove = false;
};

// The bounds of a stop-loss and of a take-profit.
struct TLevelBounds
{
    TTicketBound Stop;
    TTicketBound Limit;
};

// The rules every order ticket shares, without widgets: the product list, the quantity list, the
// price bounds measured from an order price, the distance hints and the stepping of a price field.
class TTicketRules
{
public:
    struct ProductChoice
    {
        std::string Symbol;
        std::string sName;
    };
    // The products a ticket offers, in collection order: those whose State is 1.
    static std::vector<ProductChoice> TradableProducts(TProducts& products);

    struct QuantityChoices
    {
        // Customer lots, and the texts shown (lots times the lot factor), in list order.
        std::vector<double> Lots;
        std::vector<std::string> Texts;
        // The entry to preselect.
        int Selected = 0;
    };
    // The quantity list of a ticket: the company's list (qtyList, ";"-separated) or the built-in
    // one, cut at `maximum` customer lots (0: no maximum); preselects the entry that shows as
    // `wantedLots` does, else the first.
    static QuantityChoices Quantities(const std::string& qtyList, double maximum, double lotFactor, double wantedLots);

    // A point of the product's price: 10 to the power of minus Digit.
    static double Point(const TProductItem& product);
    // The nearest stop-loss (isStop) or take-profit allowed for an order of the side at `price`:
    // StopPips or LimitPips points away on the losing or winning side. mustBeAbove tells whether a
    // level must be at or above the bound.
    static double
    OrderPriceBound(const TProductItem& product, bool isSell, bool isStop, double price, bool& mustBeAbove);
    // Whether `level` keeps a bound of the kind mustBeAbove; a level exactly on the bound does.
    static bool WithinBound(double level, double bound, bool mustBeAbove);
    // WithinBound; a level that breaks the bound tells `refused` (when not null) where it had to lie.
    static bool Keeps(double level, double bound, bool mustBeAbove, TTicketBound* refused);

    // The bounds of a stop-loss and a take-profit measured from the current quote (a sell from
    // Ask, a buy from Bid, in StopPips and LimitPips x dUnit), or from an order price (in points).
    static TLevelBounds QuoteBounds(const TProductItem& product, bool isSell);
    static TLevelBounds OrderPriceBounds(const TProductItem& product, bool isSell, double price);
    // The stop-loss, then the take-profit against their bounds; a level that is 0 or equal to its
    // kept value (the one a bill already has) is not checked. A failure tells `refused` (when not
    // null) the bound the level broke.
    static TTicketFailure CheckLevels(double stop,
                                      double limit,
                                      const TLevelBounds& bounds,
                                      TTicketBound* refused,
                                      double keptStop = 0,
                                      double keptLimit = 0);

    // A distance hint: the prefix followed by pips x dUnit with Digit decimals; the prefix alone
    // for a distance of 0.
    static std::string DistanceHint(const std::string& prefix, const TProductItem& product, int pips);

    // One step of a price field: a value other than 0 and the increment moves by the increment;
    // otherwise the field jumps to its minimum when that is not 0, else to its maximum when that is
    // not 0, else it stays.
    static double Step(double value, double increment, double minimum, double maximum, bool up);
};

} // namespace kmx
