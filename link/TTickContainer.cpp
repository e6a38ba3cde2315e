/*
 * Receives frames from its owned link, splits type-401 frames into quote records, stamps each with
 * the local clock, appends it to the matching symbol and then hands it to the registered
 * observers. Symbols must be added by AddSymbol beforehand; SetActive both gates this path and
 * connects or disconnects the link.
 */
#include "TTickContainer.h"

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "NumberFormat.h"
#include "TQxCollection.h"
#include "TextCompare.h"

#include <algorithm>
#include <exception>

namespace kmx {

TTickContainer::TTickContainer() : TCollectionExOf<TSymbolTicks>("TTickContainer"), client_(new TIPClientX)
{
    client_->Compress = true;
    client_->AutoReconnect = true;
    // The handler captures this; the destructor clears it before the link is shut down, so no
    // frame reaches a container that is being destroyed.
    client_->OnClientRecvDataX = [this](TIPClientX& sender, const QString& host, int port, uint16_t msgType,
                                        const char* data,
                                        size_t size) { OnIPClientRecvDataX(sender, host, port, msgType, data, size); };
}

TTickContainer::~TTickContainer()
{
    // Active goes false first so that a frame still being applied stops adding quotes and handing
    // them round.
    Active = false;
    client_->OnClientRecvDataX = nullptr;
    client_->SetActive(false);
}

void TTickContainer::SetActive(bool value)
{
    if (!value) {
        Active = false;
        client_->SetActive(false);
        return;
    }
    Active = true;
    // When the link is already connected the settings are not copied, so a changed Host or Port
    // takes effect only after a disconnect.
    if (client_->GetConnected()) {
        return;
    }
    client_->RemoteHost = Host;
    client_->RemotePort = Port;
    client_->FirewallType = FirewallType;
    client_->FirewallHost = FirewallHost;
    client_->FirewallPort = FirewallPort;
    client_->FirewallUser = FirewallUser;
    client_->FirewallPassword = FirewallPassword;
    client_->SetActive(true);
}

int TTickContainer::DigitOfUnit(double dUnit)
{
    return DigitsOfUnit(dUnit);
}

TSymbolTicks* TTickContainer::AddSymbol(std::string_view symbol, std::string_view dSymbol, double dUnit, int pips)
{
    // The lock is recursive, so FindSymbol below takes it again without blocking; holding it
    // across the lookup and the add keeps two callers from adding the same symbol.
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    TSymbolTicks* item = nullptr;
    if (FindSymbol(symbol, item)) {
        return item;
    }
    item = Add();
    item->Symbol = std::string(symbol);
    item->DSymbol = std::string(dSymbol);
    item->dUnit = dUnit;
    item->Pips = pips;
    item->Digit = DigitOfUnit(dUnit);
    item->MaxTicks = kMaxTicks;
    return item;
}

bool TTickContainer::FindSymbol(std::string_view symbol, TSymbolTicks*& item)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    for (int i = 0; i < Count(); ++i) {
        if (SameTextNoCase(Items(i)->Symbol, symbol)) {
            item = Items(i);
            return true;
        }
    }
    item = nullptr;
    return false;
}

bool TTickContainer::GetLastTick(std::string_view symbol, TQuoteRecord& quote)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    TSymbolTicks* item = nullptr;
    if (!FindSymbol(symbol, item)) {
        return false;
    }
    // The item's result is not passed on; only the symbol lookup decides the return value.
    item->GetLastTick(quote);
    return true;
}

void TTickContainer::AddObserver(TQxCollection* observer)
{
    std::lock_guard<std::recursive_mutex> lock(observersLock_);
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void TTickContainer::RemoveObserver(TQxCollection* observer)
{
    std::lock_guard<std::recursive_mutex> lock(observersLock_);
    auto found = std::find(observers_.begin(), observers_.end(), observer);
    if (found != observers_.end()) {
        observers_.erase(found);
    }
}

std::vector<TQxCollection*> TTickContainer::Observers()
{
    std::lock_guard<std::recursive_mutex> lock(observersLock_);
    return observers_;
}

void TTickContainer::DoUpdateTick(const TQuoteRecord& quote)
{
    // Held while the observers run, so AddObserver and RemoveObserver from another thread wait; on
    // the same thread the recursive lock lets an observer remove itself.
    std::lock_guard<std::recursive_mutex> lock(observersLock_);
    // By index, re-checking the size: an observer may remove itself or another one (a ticket that
    // closes) while the quote is being handed round.
    for (size_t i = 0; i < observers_.size() && Active; ++i) {
        TQxCollection* observer = observers_[i];
        try {
            observer->OnTick(quote);
        } catch (...) {
            WriteLog("!!! Except TTickContainer.DoUpdateTick  " + observer->ClassName());
        }
    }
}

void TTickContainer::OnIPClientRecvDataX(TIPClientX& /*sender*/,
                                         const QString& /*remoteHost*/,
                                         int /*remotePort*/,
                                         uint16_t msgType,
                                         const char* data,
                                         size_t size)
{
    if (msgType != kQuoteMsgType || size == 0) {
        return;
    }
    // With 45-byte records, a 90-byte frame holds two quotes; a 91-byte frame is logged and none
    // of its quotes is applied.
    if (size % TQuoteRecord::kSize != 0) {
        WriteLog("TTickContainer.OnIPClientRecvDataX  Failed");
        return;
    }
    // One reading of the clock serves the whole frame: its quotes arrived together.
    const auto localTime = static_cast<int32_t>(UnixNow());
    for (size_t offset = 0; offset < size; offset += TQuoteRecord::kSize) {
        applyQuote(TQuoteRecord::Decode(data + offset), localTime);
    }
}

void TTickContainer::applyQuote(TQuoteRecord quote, int32_t localTime)
{
    // A record with a bid of 0 is dropped before any lock is taken.
    if (quote.bid == 0) {
        return;
    }
    // Whatever time the record carried is replaced by the clock reading shared by the whole frame.
    quote.time = localTime;
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    const std::string_view symbol = quote.Symbol();
    // Active is read again on every pass, so a stream switched off in the middle of a frame stops
    // adding quotes.
    for (int i = 0; i < Count() && Active; ++i) {
        TSymbolTicks* item = Items(i);
        if (SameTextNoCase(item->Symbol, symbol)) {
            item->AddTick(quote);
            // The container lock is still held while the observers run; the symbol's own lock was
            // already released when AddTick returned.
            DoUpdateTick(quote);
            return;
        }
    }
}

} // namespace kmx
