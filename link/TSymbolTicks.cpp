/*
 * Keeps one symbol's recent quotes in a deque trimmed to MaxTicks, each access taken under the
 * item's recursive lock; the property table lists the fields exposed by name.
 */
#include "TSymbolTicks.h"

namespace kmx {

const TPropertyTable& TSymbolTicks::StaticProperties()
{
    static const TPropertyTable table{
        KMX_PROP(TSymbolTicks, Symbol), KMX_PROP(TSymbolTicks, DSymbol), KMX_PROP(TSymbolTicks, Pips),
        KMX_PROP(TSymbolTicks, dUnit),  KMX_PROP(TSymbolTicks, Digit),
    };
    return table;
}

void TSymbolTicks::AddTick(const TQuoteRecord& quote)
{
    std::lock_guard<std::recursive_mutex> lock(ticksLock_);
    ticks_.push_back(quote);
    // With MaxTicks 30, a 31st quote makes one pop drop the oldest; MaxTicks 0 never trims.
    while (MaxTicks > 0 && ticks_.size() > static_cast<size_t>(MaxTicks)) {
        ticks_.pop_front();
    }
}

bool TSymbolTicks::GetLastTick(TQuoteRecord& quote) const
{
    std::lock_guard<std::recursive_mutex> lock(ticksLock_);
    if (ticks_.empty()) {
        return false;
    }
    quote = ticks_.back();
    return true;
}

int TSymbolTicks::TickCount() const
{
    std::lock_guard<std::recursive_mutex> lock(ticksLock_);
    return static_cast<int>(ticks_.size());
}

std::vector<TQuoteRecord> TSymbolTicks::Ticks() const
{
    std::lock_guard<std::recursive_mutex> lock(ticksLock_);
    // The copy is made under the lock, so the caller reads it without holding that lock.
    return {ticks_.begin(), ticks_.end()};
}

} // namespace kmx
