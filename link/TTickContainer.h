#pragma once

#include "TCollectionEx.h"
#include "TIPClientX.h"
#include "TQuoteRecord.h"
#include "TSymbolTicks.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace kmx {

class TQxCollection;

// The quote stream: owns the framed connection to the trade server's tick port, keeps the symbols
// the session trades with their last quotes, and hands every quote to its observers in the order
// they were registered (products, open positions, pending orders, summaries, then the screens).
// Nothing is sent on the connection except the link's keep-alive.
//
// Lock order while a quote is applied: the container's lock, the symbol's lock (released before the
// observers run), the observers lock, then each observer's own collection locks. Other code must
// not take these locks in the opposite order.
class TTickContainer : public TCollectionExOf<TSymbolTicks>
{
public:
    static constexpr uint16_t kQuoteMsgType = 401;
    static constexpr int kDefaultPort = 4792;
    static constexpr int kMaxTicks = 30;
    static constexpr int kQuoteModeRecords = 1;

    TTickContainer();
    ~TTickContainer() override;

    // The owned link, created with Compress and AutoReconnect on.
    TIPClientX& Client() { return *client_; }

    // Quotes are applied only while Active; SetActive connects and disconnects.
    bool Active = false;
    // 1: the stream carries 45-byte quote records (the only mode the terminal uses).
    int QuoteMode = kQuoteModeRecords;

    // Connection settings, copied into the client at each connect.
    QString Host;
    int Port = kDefaultPort;
    int FirewallType = fwNone;
    QString FirewallHost;
    int FirewallPort = 0;
    QString FirewallUser;
    QString FirewallPassword;

    // true: sets Active and, unless the client is already connected, copies the connection
    // settings into it and connects with the link's bounded wait. A failed connect is silent; the
    // link retries on its own. false: clears Active and disconnects.
    void SetActive(bool value);

    // The symbol's item; a new one (Digit from dUnit, MaxTicks 30) when no symbol of that name
    // exists in any letter case. An existing item is returned unchanged.
    TSymbolTicks* AddSymbol(std::string_view symbol, std::string_view dSymbol, double dUnit, int pips);
    // Under the container lock, case-insensitive.
    bool FindSymbol(std::string_view symbol, TSymbolTicks*& item);
    // True when the symbol is known; quote receives its newest record only if one has arrived.
    bool GetLastTick(std::string_view symbol, TQuoteRecord& quote);

    // Observers are not owned. Adding one twice or removing an unknown one does nothing.
    void AddObserver(TQxCollection* observer);
    void RemoveObserver(TQxCollection* observer);
    std::vector<TQxCollection*> Observers();

    // Hands the quote to every observer in registration order while Active. An observer that throws
    // is logged with its class name and the next one still gets the quote.
    virtual void DoUpdateTick(const TQuoteRecord& quote);

    // The link's frame handler: a message of type 401 carries a whole number of 45-byte quote
    // records, applied in order; any other size is logged and dropped whole.
    void OnIPClientRecvDataX(TIPClientX& sender,
                             const QString& remoteHost,
                             int remotePort,
                             uint16_t msgType,
                             const char* data,
                             size_t size);

    // Decimals of a price point: dUnit x 10000 >= 10000 -> 0, >= 1000 -> 1, >= 100 -> 2, >= 10 -> 3,
    // otherwise 4.
    static int DigitOfUnit(double dUnit);

private:
    // Stamps the quote with the local clock and hands it to its symbol; quotes with a bid of 0 and
    // quotes of unknown symbols are dropped.
    void applyQuote(TQuoteRecord quote, int32_t localTime);

    std::unique_ptr<TIPClientX> client_;
    std::recursive_mutex observersLock_;
    std::vector<TQxCollection*> observers_;
};

} // namespace kmx
