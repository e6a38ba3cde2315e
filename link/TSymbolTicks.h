#pragma once

#include "TCollectionItemEx.h"
#include "TQuoteRecord.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kmx {

// One symbol of the quote stream with its most recent quotes, oldest first. The quotes are guarded
// by the item's own lock, which is taken after the container's and released before observers run.
class TSymbolTicks : public TCollectionItemEx
{
    KMX_RECORD(TSymbolTicks)

public:
    std::string Symbol;
    std::string DSymbol;
    int32_t Pips = 0;
    double dUnit = 0;
    int32_t Digit = 0;

    // How many quotes are kept; 0 keeps every quote.
    int MaxTicks = 0;

    // Appends a copy of the quote, dropping the oldest ones beyond MaxTicks.
    void AddTick(const TQuoteRecord& quote);
    // The newest quote; false when none has arrived (quote is then left untouched).
    bool GetLastTick(TQuoteRecord& quote) const;
    int TickCount() const;
    // A copy of the kept quotes, oldest first.
    std::vector<TQuoteRecord> Ticks() const;

private:
    mutable std::recursive_mutex ticksLock_;
    std::deque<TQuoteRecord> ticks_;
};

} // namespace kmx
