#pragma once

#include "TFrameServer.h"
#include "TSimBroker.h"
#include "TSimMarket.h"
#include "TSimOptions.h"
#include "TSimStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace kmx {

// kmxsim: the practice dealer server. Serves the request channel on the trade port, streams the
// quotes (message type 401) on the tick port and answers bar-history requests (command 100) on the
// history port, all framed and compressed; optionally keeps its state in an SQLite file and takes
// operator commands line by line from standard input.
class TSimServer : public QObject
{
    Q_OBJECT

public:
    // Message type of a quote frame and size of the header in front of its records.
    static constexpr uint16_t kQuoteMessage = 401;
    static constexpr size_t kQuoteHeaderSize = 5;

    explicit TSimServer(const TSimOptions& options, QObject* parent = nullptr);
    ~TSimServer() override;

    // Loads the state file (when given) and listens on the three ports; false plus a text when a
    // port cannot be bound or the state file cannot be used.
    bool Start(QString* errorText = nullptr);
    quint16 TradePort() const;
    quint16 TickPort() const;
    quint16 HistoryPort() const;

    // Reads operator commands from standard input (one per line) and answers each on standard
    // output. The end of the input ends the server like `quit`.
    void EnableControl();
    // Carries out one operator command; the answer is "ok" or "error: TEXT".
    std::string HandleControl(const std::string& line);

    // Raised once when the server should end (`quit`, end of the control input).
    std::function<void()> OnQuit;

    TSimBroker& Broker() { return broker_; }
    TSimMarket& Market() { return market_; }

private:
    void OnTradeFrame(TFrameServer::ConnectionId connection, const char* data, size_t size);
    void OnHistoryFrame(TFrameServer::ConnectionId connection, const char* data, size_t size);
    void SendQuotes(const std::vector<TQuoteRecord>& quotes, TFrameServer::ConnectionId only = 0);
    void QuoteRound();
    void SaveNow();
    void ReadControl();
    void RequestQuit();
    static void Log(const std::string& line);

    TSimOptions options_;
    TSimMarket market_;
    TSimBroker broker_;
    TFrameServer trade_;
    TFrameServer tick_;
    TFrameServer history_;
    TSimStore store_;
    bool useStore_ = false;
    QTimer* quoteTimer_;
    QTimer* saveTimer_;
    QSocketNotifier* controlNotifier_ = nullptr;
    std::string controlBuffer_;
    bool quitRequested_ = false;
};

} // namespace kmx
