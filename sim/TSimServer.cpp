/*
 * Runs the practice dealer server: three TFrameServer listeners share one market and one broker,
 * wired together by callbacks set in the constructor. Trade frames carry a 6-byte header and go to
 * the broker, whose replies and unsolicited pushes return on the same channel. Quote frames reach
 * the tick channel from a periodic timer round, from a control price command, or as a full
 * snapshot for a new listener. The history channel answers bar requests from the market. Broker
 * state changes arm a zero-interval single-shot timer, and RequestQuit stops quotes, saves and
 * raises OnQuit at most once.
 */
#include "TSimServer.h"

#include "DateTimeUtils.h"
#include "GbkText.h"
#include "THistoryRequest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace kmx {

namespace {

// A control line longer than this is dropped whole.
constexpr size_t kMaxControlLine = 64 * 1024;
// Trade header layout: a 4-byte correlation id, then a 2-byte command, both copied in host byte
// order.
constexpr size_t kTradeHeaderSize = 6;
// History bar record: start time (4 bytes) at offset 0, then open, low, high and close (8 bytes
// each) at offsets 4, 12, 20 and 28; bytes 36 to 43 stay zero.
constexpr size_t kHistoryBarSize = 44;

// Whole-string parse: "1.2x" or an empty string fails, and a leading minus is accepted.
bool ParseDouble(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Builds the header in front of the payload; pushes use correlation id 0, the same value that
// marks a posted request needing no reply.
std::string TradeMessage(uint32_t correlationId, uint16_t command, const std::string& payload)
{
    std::string message(kTradeHeaderSize, '\0');
    std::memcpy(message.data(), &correlationId, 4);
    std::memcpy(message.data() + 4, &command, 2);
    message += payload;
    return message;
}

} // namespace

namespace {
constexpr size_t kMaxRequestFrame = 1024 * 1024;
constexpr size_t kMaxPendingPerClient = 4 * 1024 * 1024;
} // namespace

// broker_ is built from market_, which the header declares earlier, so the market is fully
// constructed first.
TSimServer::TSimServer(const TSimOptions& options, QObject* parent)
    : QObject(parent), options_(options), market_(options.seed), broker_(market_), quoteTimer_(new QTimer(this)),
      saveTimer_(new QTimer(this))
{
    trade_.Compress = true;
    tick_.Compress = true;
    history_.Compress = true;
    // No request of the protocol comes near 1 MiB (records fit in 8187 bytes); a client that
    // sends more, or stops reading its quotes, is not allowed to grow the server.
    for (TFrameServer* server : {&trade_, &tick_, &history_}) {
        // Both limits apply per connection on every channel, not only on the trade port.
        server->MaxFrameSize = kMaxRequestFrame;
        server->MaxPendingWrite = kMaxPendingPerClient;
    }

    broker_.OnLog = [](const std::string& line) { Log(line); };
    // Pushes bypass OnTradeFrame and go straight to the session's connection, since the broker's
    // session ids are the trade connection ids.
    broker_.OnPush = [this](TSimBroker::SessionId session, uint16_t command, const std::string& payload) {
        std::string message = TradeMessage(0, command, payload);
        trade_.SendFrame(session, message.data(), message.size());
    };
    // Without a store, no save is ever scheduled. While a save is pending, further changes add
    // nothing, so a burst of changes in one event-loop pass is written once.
    broker_.OnStateChanged = [this] {
        if (useStore_ && !saveTimer_->isActive()) {
            saveTimer_->start();
        }
    };

    // The connection id doubles as the broker's session id, so SessionOpened and SessionClosed
    // must see the same id.
    trade_.OnClientConnected = [this](TFrameServer::ConnectionId connection) {
        std::string peer = trade_.PeerAddress(connection).toString().toStdString();
        broker_.SessionOpened(connection, peer);
        Log("trade connection " + std::to_string(connection) + " from " + peer);
    };
    trade_.OnClientDisconnected = [this](TFrameServer::ConnectionId connection) {
        broker_.SessionClosed(connection);
        Log("trade connection " + std::to_string(connection) + " closed");
    };
    trade_.OnFrame = [this](TFrameServer::ConnectionId connection, const char* data, size_t size) {
        OnTradeFrame(connection, data, size);
    };

    tick_.OnClientConnected = [this](TFrameServer::ConnectionId connection) {
        Log("tick connection " + std::to_string(connection) + " from " +
            tick_.PeerAddress(connection).toString().toStdString());
        // A new listener gets every current price at once, not only at the next round.
        SendQuotes(market_.AllQuotes(), connection);
    };
    tick_.OnClientDisconnected = [](TFrameServer::ConnectionId connection) {
        Log("tick connection " + std::to_string(connection) + " closed");
    };

    history_.OnClientConnected = [this](TFrameServer::ConnectionId connection) {
        Log("history connection " + std::to_string(connection) + " from " +
            history_.PeerAddress(connection).toString().toStdString());
    };
    history_.OnClientDisconnected = [](TFrameServer::ConnectionId connection) {
        Log("history connection " + std::to_string(connection) + " closed");
    };
    history_.OnFrame = [this](TFrameServer::ConnectionId connection, const char* data, size_t size) {
        OnHistoryFrame(connection, data, size);
    };

    // Only armed here; the timer starts in Start after all three ports listen, and pause and
    // resume stop and restart it.
    quoteTimer_->setInterval(options_.tickIntervalMs);
    connect(quoteTimer_, &QTimer::timeout, this, &TSimServer::QuoteRound);
    // A single shot with zero interval fires on the next event-loop pass, after the current
    // handler has finished changing state.
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(0);
    connect(saveTimer_, &QTimer::timeout, this, &TSimServer::SaveNow);
}

// saveTimer_ is still alive here, because QObject deletes its children only after this body, so a
// pending save is written rather than lost. The disconnect callbacks are cleared so nothing
// reaches the broker or Log through them once destruction has begun.
TSimServer::~TSimServer()
{
    if (saveTimer_->isActive()) {
        SaveNow();
    }
    trade_.OnClientDisconnected = nullptr;
    tick_.OnClientDisconnected = nullptr;
    history_.OnClientDisconnected = nullptr;
}

void TSimServer::Log(const std::string& line)
{
    // Uses local time to the second and flushes each line.
    std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
    std::fprintf(stderr, "%s kmxsim: %s\n", stamp.c_str(), line.c_str());
    std::fflush(stderr);
}

// The state file is loaded and restored before any port listens, so no client sees the default
// state. A new, empty file is written at once with the broker's initial snapshot. useStore_ is set
// only after a successful restore, so saves are scheduled only from then on.
bool TSimServer::Start(QString* errorText)
{
    if (!options_.stateFile.empty()) {
        if (!store_.Open(QString::fromStdString(options_.stateFile), errorText)) {
            return false;
        }
        TSimSnapshot snapshot;
        bool empty = true;
        if (!store_.Load(snapshot, empty, errorText)) {
            return false;
        }
        std::string error;
        if (!empty && !broker_.Restore(snapshot, &error)) {
            if (errorText) {
                *errorText = QString::fromStdString(options_.stateFile + ": " + error);
            }
            return false;
        }
        useStore_ = true;
        if (empty && !store_.Save(broker_.Snapshot(), errorText)) {
            return false;
        }
        Log(std::string(empty ? "new state file " : "state loaded from ") + options_.stateFile);
    }
    const QString address = QString::fromStdString(options_.bind);
    // Short-circuits at the first port that cannot be bound, leaving errorText with that
    // listener's message. Ports bound earlier stay open, and the quote timer does not start.
    if (!trade_.Listen(address, quint16(options_.tradePort), errorText) ||
        !tick_.Listen(address, quint16(options_.tickPort), errorText) ||
        !history_.Listen(address, quint16(options_.historyPort), errorText)) {
        return false;
    }
    quoteTimer_->start();
    return true;
}

quint16 TSimServer::TradePort() const
{
    return trade_.Port();
}

quint16 TSimServer::TickPort() const
{
    return tick_.Port();
}

quint16 TSimServer::HistoryPort() const
{
    return history_.Port();
}

// Frames shorter than the header are ignored without reaching the broker.
void TSimServer::OnTradeFrame(TFrameServer::ConnectionId connection, const char* data, size_t size)
{
    // Shorter frames are the client's keep-alive or noise.
    if (size < kTradeHeaderSize) {
        return;
    }
    uint32_t correlationId = 0;
    uint16_t command = 0;
    std::memcpy(&correlationId, data, 4);
    std::memcpy(&command, data + 4, 2);
    TSimBroker::TReply reply;
    // The payload view points into the frame buffer and is valid only for the duration of this
    // call.
    bool answer = broker_.HandleRequest(connection, command,
                                        std::string_view(data + kTradeHeaderSize, size - kTradeHeaderSize), reply);
    // A posted message (correlation id 0) expects no reply.
    if (answer && correlationId != 0 && trade_.IsOpen(connection)) {
        std::string message = TradeMessage(correlationId, reply.command, reply.payload);
        trade_.SendFrame(connection, message.data(), message.size());
    }
    // Runs for every frame that has a full header, after any reply has been queued, whether or not
    // a reply was sent.
    broker_.AfterReply();
}

void TSimServer::OnHistoryFrame(TFrameServer::ConnectionId connection, const char* data, size_t size)
{
    // A request is a 4-byte command followed by a THistoryRequest block. Frames of 0 or 1 byte are
    // dropped silently; other short frames are logged.
    if (size < 4 + THistoryRequest::kSize) {
        if (size > 1) {
            Log("history connection " + std::to_string(connection) + ": short request of " + std::to_string(size) +
                " bytes ignored");
        }
        return;
    }
    uint32_t command = 0;
    std::memcpy(&command, data, 4);
    if (command != THistoryRequest::kCommand) {
        Log("history connection " + std::to_string(connection) + ": unknown command " + std::to_string(command));
        return;
    }
    const char* block = data + 4;
    std::string symbol(THistoryRequest::SymbolOf(block));
    int32_t period = THistoryRequest::PeriodOf(block);
    // Bars are computed against the current wall-clock time, so the same request can answer
    // differently later.
    std::vector<TSimBar> bars = market_.History(symbol, period, UnixNow());
    // The reply header is the request block itself, so DataSymbol and the period are echoed.
    std::string reply(block, THistoryRequest::kSize);
    reply.reserve(reply.size() + bars.size() * kHistoryBarSize);
    for (const TSimBar& bar : bars) {
        // Zero-initialised, so the trailing bytes from 36 on are always 0.
        char record[kHistoryBarSize] = {};
        std::memcpy(record, &bar.start, 4);
        std::memcpy(record + 4, &bar.open, 8);
        std::memcpy(record + 12, &bar.low, 8);
        std::memcpy(record + 20, &bar.high, 8);
        std::memcpy(record + 28, &bar.close, 8);
        reply.append(record, kHistoryBarSize);
    }
    history_.SendFrame(connection, reply.data(), reply.size());
}

// Frame: a 5-byte header whose first 2 bytes are the message type and whose other 3 stay zero,
// followed by each record's encoding. only == 0 means every tick connection, and an empty list
// sends nothing.
void TSimServer::SendQuotes(const std::vector<TQuoteRecord>& quotes, TFrameServer::ConnectionId only)
{
    if (quotes.empty()) {
        return;
    }
    std::string frame(kQuoteHeaderSize, '\0');
    const uint16_t type = kQuoteMessage;
    std::memcpy(frame.data(), &type, 2);
    for (const TQuoteRecord& quote : quotes) {
        quote.Encode(frame);
    }
    if (only != 0) {
        tick_.SendFrame(only, frame.data(), frame.size());
        return;
    }
    for (TFrameServer::ConnectionId connection : tick_.Connections()) {
        tick_.SendFrame(connection, frame.data(), frame.size());
    }
}

void TSimServer::QuoteRound()
{
    // The broker is told after the new quotes have been queued to the tick clients.
    SendQuotes(market_.Round(UnixNow()));
    broker_.QuotesChanged();
}

// Stopping the timer first keeps a pending single shot from saving again right after a direct call
// from RequestQuit or the destructor. A failed save is only logged, and the state stays in memory.
void TSimServer::SaveNow()
{
    saveTimer_->stop();
    if (!useStore_) {
        return;
    }
    QString error;
    if (!store_.Save(broker_.Snapshot(), &error)) {
        Log("saving the state failed: " + error.toStdString());
    }
}

std::string TSimServer::HandleControl(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    // Reads the remainder of the line after the words consumed so far, and trims spaces and tabs
    // in front and spaces, tabs and CR at the end. For example "mail  Hi|Body \r" yields
    // "Hi|Body".
    auto rest = [&]() {
        std::string text;
        std::getline(in, text);
        size_t first = text.find_first_not_of(" \t");
        size_t last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    std::string error;
    if (verb.empty()) {
        return "error: empty command";
    }
    if (verb == "price") {
        std::string symbol, bidText, askText, extra;
        in >> symbol >> bidText >> askText;
        double bid = 0, ask = 0;
        // The extra read rejects trailing words, so "price EURUSD 1.1 1.1002 x" fails, while
        // "price EURUSD 1.1 1.1002" passes.
        if (symbol.empty() || !ParseDouble(bidText, bid) || !ParseDouble(askText, ask) || (in >> extra)) {
            return "error: usage: price SYMBOL BID ASK";
        }
        TQuoteRecord quote;
        if (!market_.SetPrice(symbol, bid, ask, UnixNow(), quote, &error)) {
            return "error: " + error;
        }
        // Follows the same order as QuoteRound: clients get the single quote before the broker is
        // notified.
        SendQuotes({quote});
        broker_.QuotesChanged();
        return "ok";
    }
    if (verb == "pause") {
        quoteTimer_->stop();
        return "ok";
    }
    if (verb == "resume") {
        // Restarting the timer begins a full interval from now.
        quoteTimer_->start();
        return "ok";
    }
    if (verb == "mail") {
        std::string text = rest();
        // Splits at the first '|', so the content may contain further bars, and either side may be
        // empty. Both sides are converted from UTF-8 to GBK before broadcasting.
        size_t bar = text.find('|');
        if (bar == std::string::npos) {
            return "error: usage: mail SUBJECT|CONTENT";
        }
        broker_.BroadcastMail(Utf8ToGbk(text.substr(0, bar)), Utf8ToGbk(text.substr(bar + 1)));
        return "ok";
    }
    if (verb == "kick") {
        std::string account;
        in >> account;
        if (account.empty()) {
            return "error: usage: kick ACCOUNT";
        }
        return broker_.Kick(account, &error) ? "ok" : "error: " + error;
    }
    if (verb == "param") {
        std::string name;
        in >> name;
        // The value is the rest of the line, so it may contain spaces or be empty; validation is
        // left to SetParam.
        std::string value = rest();
        if (name.empty()) {
            return "error: usage: param NAME VALUE";
        }
        return broker_.SetParam(name, value, &error) ? "ok" : "error: " + error;
    }
    if (verb == "deposit") {
        std::string account, amountText;
        in >> account >> amountText;
        double amount = 0;
        // Words after the amount are ignored here, unlike with price. A negative amount parses,
        // and whether it is allowed is decided by Deposit.
        if (account.empty() || !ParseDouble(amountText, amount)) {
            return "error: usage: deposit ACCOUNT AMOUNT";
        }
        return broker_.Deposit(account, amount, &error) ? "ok" : "error: " + error;
    }
    if (verb == "quit") {
        RequestQuit();
        return "ok";
    }
    return "error: unknown command " + verb;
}

void TSimServer::EnableControl()
{
    // Repeated calls create no second notifier.
    if (controlNotifier_) {
        return;
    }
    controlNotifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(controlNotifier_, &QSocketNotifier::activated, this, &TSimServer::ReadControl);
}

void TSimServer::ReadControl()
{
    char buffer[4096];
    // At most 4096 bytes per wakeup; a command split across reads is completed in controlBuffer_.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input or a read error disables the notifier, so it does not fire again on the same
    // condition, then ends the server like quit.
    if (n <= 0) {
        controlNotifier_->setEnabled(false);
        Log("control input closed");
        RequestQuit();
        return;
    }
    controlBuffer_.append(buffer, static_cast<size_t>(n));
    size_t newline;
    // Each complete line is answered in order. After a quit, the remaining lines are left
    // unprocessed.
    while ((newline = controlBuffer_.find('\n')) != std::string::npos) {
        std::string line = controlBuffer_.substr(0, newline);
        controlBuffer_.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string answer = HandleControl(line);
        std::fprintf(stdout, "%s\n", answer.c_str());
        std::fflush(stdout);
        if (quitRequested_) {
            return;
        }
    }
    // Checked only after all complete lines are consumed, so this measures the one unfinished
    // line. Once it passes kMaxControlLine, that part is discarded with an error answer.
    if (controlBuffer_.size() > kMaxControlLine) {
        controlBuffer_.clear();
        std::fprintf(stdout, "error: line too long\n");
        std::fflush(stdout);
    }
}

void TSimServer::RequestQuit()
{
    // The guard makes repeated calls, e.g. quit followed by the input closing, save and raise
    // OnQuit only once.
    if (quitRequested_) {
        return;
    }
    quitRequested_ = true;
    quoteTimer_->stop();
    SaveNow();
    if (OnQuit) {
        OnQuit();
    }
}

} // namespace kmx
