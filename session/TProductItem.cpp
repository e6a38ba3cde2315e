/*
 * Gives the product record its property table and derives the prices its quote allows. It computes
 * lots from an amount and the nearest permitted stop-loss, take-profit and pending-entry prices.
 * Each bound is a number of points times dUnit, measured away from Bid or Ask.
 */
#include "TProductItem.h"

namespace kmx {

const TPropertyTable& TProductItem::StaticProperties()
{
    // Built once, on first use. It lists the fields in the order the class declares them, reserved
    // ones included.
    static const TPropertyTable table{
        KMX_PROP(TProductItem, Symbol),      KMX_PROP(TProductItem, sName),         KMX_PROP(TProductItem, Seq),
        KMX_PROP(TProductItem, Digit),       KMX_PROP(TProductItem, dUnit),         KMX_PROP(TProductItem, Currency),
        KMX_PROP(TProductItem, DesCurency),  KMX_PROP(TProductItem, CurrRefSymbol), KMX_PROP(TProductItem, RefSymbol),
        KMX_PROP(TProductItem, itype),       KMX_PROP(TProductItem, CurrImgIdx),    KMX_PROP(TProductItem, DesImgIdx),
        KMX_PROP(TProductItem, DAmount),     KMX_PROP(TProductItem, DSymbol),       KMX_PROP(TProductItem, State),
        KMX_PROP(TProductItem, bCanOpen),    KMX_PROP(TProductItem, bCanClose),     KMX_PROP(TProductItem, Pips),
        KMX_PROP(TProductItem, StopPips),    KMX_PROP(TProductItem, LimitPips),     KMX_PROP(TProductItem, HangPips),
        KMX_PROP(TProductItem, Bid),         KMX_PROP(TProductItem, Ask),           KMX_PROP(TProductItem, Rate),
        KMX_PROP(TProductItem, MRate),       KMX_PROP(TProductItem, CanTrade),      KMX_PROP(TProductItem, FMrgCal),
        KMX_PROP(TProductItem, FMarginInit), KMX_PROP(TProductItem, FMrgRate),      KMX_PROP(TProductItem, FProfitCal),
        KMX_PROP(TProductItem, FPipValue),   KMX_PROP(TProductItem, PRMCAL),        KMX_PROP(TProductItem, PrmSell),
        KMX_PROP(TProductItem, PrmBuy),      KMX_PROP(TProductItem, FCOMMCAL),      KMX_PROP(TProductItem, Comm),
        KMX_PROP(TProductItem, COMMCLOSE),   KMX_PROP(TProductItem, reserved_1),    KMX_PROP(TProductItem, reserved_2),
        KMX_PROP(TProductItem, reserved_3),  KMX_PROP(TProductItem, reserved_4),    KMX_PROP(TProductItem, reserved_5),
        KMX_PROP(TProductItem, reserved_6),
    };
    return table;
}

double TProductItem::AmountToLots(double amount) const
{
    // A DAmount of 0 yields 0 lots instead of a division by zero.
    return DAmount == 0 ? 0.0 : amount / DAmount;
}

double TProductItem::GetStopLimitBound(bool isSell, bool isStop, bool& mustBeAbove) const
{
    // A sell's stop-loss and a buy's take-profit must be at or above the bound. For example, sell
    // stop gives true == true, so true; buy stop gives false == true, so false.
    mustBeAbove = isSell == isStop;
    if (isSell) {
        // Example: a sell at Ask 1.2000 with dUnit 0.0001 and StopPips 30 gives a stop bound of
        // 1.2030. With LimitPips 20, the take-profit bound is 1.1980.
        return isStop ? Ask + StopPips * dUnit : Ask - LimitPips * dUnit;
    }
    return isStop ? Bid - StopPips * dUnit : Bid + LimitPips * dUnit;
}

double TProductItem::GetPendingBound(bool isSell, bool isStop, bool& mustBeAbove) const
{
    // This is the reverse of the position rule: a sell limit entry and a buy stop entry must be at
    // or above the bound. A sell stop entry gives true != true, which is false.
    mustBeAbove = isSell != isStop;
    if (isSell) {
        // Example: Bid 1.1000, HangPips 10 and dUnit 0.0001 give 1.0990 for a sell stop entry and
        // 1.1010 for a sell limit entry.
        return isStop ? Bid - HangPips * dUnit : Bid + HangPips * dUnit;
    }
    return isStop ? Ask + HangPips * dUnit : Ask - HangPips * dUnit;
}

} // namespace kmx
