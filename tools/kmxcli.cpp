// kmxcli: the console terminal. Logs in exactly as the desktop terminal does (the server groups and
// line choice of the program folder's "Distribution.dst" and "user.cfg", or explicit servers),
// loads the account, then runs one command and prints its result as JSON.
//
// Exit status: 0 success, 1 the server refused or the command failed (the language table's text on
// standard error), 2 usage error, 3 no server could be reached.

#include "DateTimeUtils.h"
#include "GbkText.h"
#include "TAppDM.h"
#include "TClientTrading.h"
#include "TCloseOrder.h"
#include "TNewOrder.h"
#include "TOrderResultReceiver.h"
#include "TPendOrder.h"
#include "TQuoteRecord.h"
#include "TQxCollection.h"
#include "TRecord.h"
#include "TTradeResult.h"
#include "TextCompare.h"
#include "kmxcli_bars.h"
#include "kmxcli_exit.h"
#include "kmxcli_json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace kmx;

namespace {

// Printed on standard output for --help alone and on standard error after each usage problem;
// CheckCommand enforces the argument shapes listed under commands.
constexpr const char* kUsage =
    "usage: kmxcli [--dir FOLDER] [--host H --trade-port N --tick-port N --data-host H --data-port N]\n"
    "              [--proxy none|http|socks4|socks5 --proxy-host H --proxy-port N --proxy-user U]\n"
    "              [--lang English|Simplified|Traditional] --account ID [--live] [--password-stdin]\n"
    "              COMMAND\n"
    "commands: account | products | positions | orders | probe\n"
    "          history --from YYYY-MM-DDThh:mm:ss --to YYYY-MM-DDThh:mm:ss\n"
    "          quotes [--count N] [--symbol S]\n"
    "          bars SYMBOL PERIOD [--count N] [--follow [--changes N]]\n"
    "          buy|sell SYMBOL LOTS [--stop P] [--limit P]\n"
    "          pending buy|sell SYMBOL LOTS PRICE [--stop P] [--limit P]\n"
    "          close BILLID [LOTS]\n"
    "          modify BILLID [--stop P] [--limit P]   (left out: unchanged; 0: none)\n"
    "          cancel BILLID\n"
    "          register --name N --idcard ID --area A --address A --tel T --mobile M --email E\n"
    "probe and register need no --account and no password.\n"
    "The password comes from KMX_PASSWORD or, with --password-stdin, from the first line of standard\n"
    "input; a proxy password from KMX_PROXY_PASSWORD.\n";

// Filled by ParseOptions from the arguments that come before the command; a repeated option keeps
// its last value.
struct Options
{
    std::string dir;
    std::string host;
    // A port of 0 means the option was not given, since ParsePort accepts only 1 to 65535.
    int tradePort = 0;
    int tickPort = 0;
    std::string dataHost;
    int dataPort = 0;
    std::string proxy;
    std::string proxyHost;
    int proxyPort = 0;
    std::string proxyUser;
    std::string language;
    std::string account;
    bool live = false;
    bool passwordStdin = false;
    // Everything from the first argument that does not start with "--"; element 0 is the command
    // name.
    std::vector<std::string> command;
};

// Writes the problem and the usage text to standard error and returns the usage exit status, so
// callers can return its result directly.
int Usage(const std::string& problem)
{
    std::cerr << "kmxcli: " << problem << "\n" << kUsage;
    return kExitUsage;
}

// Accepts only a whole decimal text from 1 to 65535: "8080" gives 8080, "80x" fails because
// parsing stops before the end, and "0" or "70000" fail the range. The port is left unchanged on
// failure.
bool ParsePort(const std::string& text, int& port)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
        return false;
    }
    port = value;
    return true;
}

// Reads the options before the command; false with a text for a usage error.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& problem)
{
    // Option names mapped to the fields they fill, so one branch handles every option that takes a
    // value.
    const std::map<std::string, std::string*> texts = {
        {"--dir", &o.dir},
        {"--host", &o.host},
        {"--data-host", &o.dataHost},
        {"--proxy", &o.proxy},
        {"--proxy-host", &o.proxyHost},
        {"--proxy-user", &o.proxyUser},
        {"--lang", &o.language},
        {"--account", &o.account},
    };
    const std::map<std::string, int*> ports = {
        {"--trade-port", &o.tradePort},
        {"--tick-port", &o.tickPort},
        {"--data-port", &o.dataPort},
        {"--proxy-port", &o.proxyPort},
    };
    // Kept outside the loop so that where it stops marks the start of the command.
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--live") {
            o.live = true;
        } else if (arg == "--password-stdin") {
            o.passwordStdin = true;
        } else if (texts.count(arg) || ports.count(arg)) {
            // The next argument is always taken as the value, even when it looks like an option or
            // a command; only a missing one is an error.
            if (i + 1 >= args.size()) {
                problem = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (texts.count(arg)) {
                *texts.at(arg) = value;
            } else if (!ParsePort(value, *ports.at(arg))) {
                problem = arg + ": not a port: " + value;
                return false;
            }
        } else if (arg.rfind("--", 0) == 0) {
            problem = "unknown option " + arg;
            return false;
        } else {
            break;
        }
    }
    // Example: "--account 7 --live positions" stops at i = 3 and leaves the command {"positions"}.
    o.command.assign(args.begin() + long(i), args.end());
    const bool withoutLogin = !o.command.empty() && (o.command[0] == "probe" || o.command[0] == "register");
    // Checked before the empty command, so running with no arguments at all reports the missing
    // account.
    if (o.account.empty() && !withoutLogin) {
        problem = "--account is required";
        return false;
    }
    if (o.command.empty()) {
        problem = "no command";
        return false;
    }
    // An explicit trade host replaces the profile's servers, so both of its ports must be given;
    // the data host and port stay optional.
    if (!o.host.empty() && (o.tradePort == 0 || o.tickPort == 0)) {
        problem = "--host needs --trade-port and --tick-port";
        return false;
    }
    return true;
}

// Error texts arrive in GBK and are written to standard error as UTF-8.
void PrintFailure(const std::string& gbkText)
{
    std::cerr << GbkToUtf8(gbkText) << "\n";
}

// Explicit servers replace the profile's groups: both lines of group 1, no further groups.
void UseExplicitServer(TAppDM& app, const Options& o)
{
    TSoftDistribution& p = app.SoftDistribution;
    // Line A and line B of group 1 both get the same host.
    p.TradeHost = p.TradeHostB = o.host;
    p.TradePort = o.tradePort;
    p.TickPort = o.tickPort;
    // The other trade hosts are emptied so no further group takes part.
    for (std::string* host : {&p.TradeHost2, &p.TradeHost3, &p.TradeHost4, &p.TradeHost5}) {
        host->clear();
    }
    // The data host and port are replaced only when given; otherwise the profile's values stay.
    if (!o.dataHost.empty()) {
        p.DataHost = p.DataHost2 = o.dataHost;
    }
    if (o.dataPort != 0) {
        p.DataPort = o.dataPort;
    }
}

bool ApplyProxy(TAppDM& app, const Options& o, std::string& problem)
{
    if (o.proxy.empty()) {
        return true;
    }
    // The tunnel kind stands for "http"; "none" sets the no-proxy kind explicitly.
    static const std::map<std::string, int> kinds = {
        {"none", fwNone}, {"http", fwTunnel}, {"socks4", fwSOCKS4}, {"socks5", fwSOCKS5}};
    const auto kind = kinds.find(o.proxy);
    if (kind == kinds.end()) {
        problem = "--proxy: one of none, http, socks4, socks5";
        return false;
    }
    TClientConfig& c = app.ClientConfig;
    c.ProxyIs = kind->second;
    // Only the options actually given override ClientConfig; a left-out host, port or user keeps
    // the value already there.
    if (!o.proxyHost.empty()) {
        c.ProxyHost = o.proxyHost;
    }
    if (o.proxyPort != 0) {
        c.ProxyPort = o.proxyPort;
    }
    if (!o.proxyUser.empty()) {
        c.ProxyUser = Utf8ToGbk(o.proxyUser);
    }
    // The proxy password comes only from the environment, and only when the variable is set.
    if (const char* password = std::getenv("KMX_PROXY_PASSWORD")) {
        c.ProxyPassword = Utf8ToGbk(password);
    }
    return true;
}

bool ApplyLanguage(TAppDM& app, const Options& o, std::string& problem)
{
    if (o.language.empty()) {
        return true;
    }
    // The index given to SelectLanguage is the position of the matching name in kLanguageNames;
    // the match is case-sensitive.
    for (int i = 0; i < int(std::size(TSYSResources::kLanguageNames)); ++i) {
        if (o.language == TSYSResources::kLanguageNames[i]) {
            app.SysResources.SelectLanguage(app.ProgramFolder, i);
            return true;
        }
    }
    problem = "--lang: one of English, Simplified, Traditional";
    return false;
}

// Prints the quotes the stream delivers until enough arrived.
class QuotePrinter : public TQxCollection
{
public:
    // count is how many matching quotes are printed before the loop ends; RunCommand's timer also
    // quits the loop if fewer arrive.
    QuotePrinter(std::string symbol, int count)
        : TQxCollection([] { return nullptr; }, "QuotePrinter"), symbol_(std::move(symbol)), left_(count)
    {}

    void OnTick(const TQuoteRecord& quote) override
    {
        // Ticks after the count is reached are ignored. The symbol matches without regard to case,
        // and an empty symbol lets every product through.
        if (left_ <= 0 || (!symbol_.empty() && !SameTextNoCase(quote.Symbol(), symbol_))) {
            return;
        }
        // quote.time is read as seconds since the epoch and printed as an ISO date-time in local
        // time.
        const QString time = QDateTime::fromSecsSinceEpoch(quote.time).toString(Qt::ISODate);
        std::cout << "{\"symbol\":" << JsonString(std::string(quote.Symbol())) << ",\"bid\":" << JsonNumber(quote.bid)
                  << ",\"ask\":" << JsonNumber(quote.ask) << ",\"high\":" << JsonNumber(quote.high)
                  << ",\"low\":" << JsonNumber(quote.low) << ",\"time\":" << JsonString(time.toStdString())
                  << ",\"direction\":" << int(quote.direction) << "}" << std::endl;
        // Each printed quote counts down; with a count of 3, the third match quits the loop.
        if (--left_ == 0) {
            loop.quit();
        }
    }

    // Public so RunCommand can run it and give it a timeout.
    QEventLoop loop;

private:
    std::string symbol_;
    int left_;
};

// The value after `option` in the command's arguments, or `fallback`.
std::string CommandOption(const std::vector<std::string>& command, const std::string& option, std::string fallback)
{
    // Starts at 1 to skip the command name and stops one short of the end, so a key needs a value
    // after it. In {"quotes","--count","5"} the key "--count" gives "5", while in
    // {"quotes","--count"} the fallback is returned. The first occurrence wins.
    for (size_t i = 1; i + 1 < command.size(); ++i) {
        if (command[i] == option) {
            return command[i + 1];
        }
    }
    return fallback;
}

// "YYYY-MM-DDThh:mm:ss" as a TDateTime of local time; false when it is not such a text.
bool ParseDateTime(const std::string& text, TDateTime& value)
{
    // Only ISO texts parse; anything else gives an invalid QDateTime and the value is left
    // unchanged.
    const QDateTime parsed = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    if (!parsed.isValid()) {
        return false;
    }
    // TDateTime counts days from 1899-12-30 with the time of day as the fraction.
    // 1900-01-01T12:00:00 lies 216000000 ms later, and 216000000 / 86400000 = 2.5.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    value = double(epoch.msecsTo(parsed)) / 86400000.0;
    return true;
}

constexpr int kDefaultQuoteCount = 10;
// After this time quotes ends with status 0 even when fewer quotes than asked were printed.
constexpr int kQuoteWaitMs = 60000;
// Closed trades: the bill state the main window's history search sends.
constexpr int32_t kClosedBillState = 0;

// Every configured server line with its latency, one JSON line each; 3 when none answered.
int Probe(TAppDM& app)
{
    bool anyAnswered = false;
    for (int group = 1; group <= TAppDM::kServerGroups; ++group) {
        if (!app.GroupConfigured(group)) {
            continue;
        }
        const TAppDM::ServerGroup server = app.Group(group);
        const std::string hosts[] = {server.host, server.hostB};
        for (int line = 1; line <= 2; ++line) {
            const std::string& host = hosts[line - 1];
            if (host.empty()) {
                continue;
            }
            int millis = 0;
            const bool answered = app.ProbeHost(host, server.tradePort, &millis);
            // One answering line anywhere is enough for success.
            anyAnswered = anyAnswered || answered;
            // A line that did not answer gets millis null rather than a number.
            std::cout << "{\"group\":" << group << ",\"line\":" << line << ",\"host\":" << JsonString(host)
                      << ",\"port\":" << server.tradePort
                      << ",\"millis\":" << (answered ? std::to_string(millis) : std::string("null")) << "}\n";
        }
    }
    return anyAnswered ? kExitOk : kExitNoServer;
}

// Declared here so RunCommand can dispatch to them; they are defined further down.
int NewOrder(TAppDM& app, const std::vector<std::string>& command);
int CloseOrder(TAppDM& app, const std::vector<std::string>& command);
int ModifyStopLimit(TAppDM& app, const std::vector<std::string>& command);
int CancelOrder(TAppDM& app, const std::vector<std::string>& command);

// Runs a command that CheckCommand already accepted, so argument shapes are not checked again.
// probe and register are handled in main, and the final return is reached only by a name not
// handled here.
int RunCommand(TAppDM& app, const std::vector<std::string>& command)
{
    const std::string& name = command[0];
    if (name == "account") {
        // The customer record plus a computed riskRatio field.
        std::cout << RecordJson(app.Customer, "\"riskRatio\":" + JsonNumber(app.Customer.GetRiskRatio())) << "\n";
        return kExitOk;
    }
    if (name == "products") {
        for (int i = 0; i < app.Products.Count(); ++i) {
            std::cout << RecordJson(*app.Products.Items(i)) << "\n";
        }
        return kExitOk;
    }
    if (name == "positions" || name == "orders") {
        // positions lists the open bills and orders lists the pending ones, one JSON record per
        // line.
        TCustBills& bills = name == "positions" ? app.CustBills : app.CustPendBills;
        for (int i = 0; i < bills.Count(); ++i) {
            std::cout << RecordJson(*bills.Items(i)) << "\n";
        }
        return kExitOk;
    }
    if (name == "history") {
        TDateTime from = 0;
        TDateTime to = 0;
        // The results are ignored because CheckCommand already parsed both texts successfully.
        ParseDateTime(CommandOption(command, "--from", {}), from);
        ParseDateTime(CommandOption(command, "--to", {}), to);
        // A failed query is reported with the language table's network error text.
        if (!app.ClientTrading.QueryHistory(app.Customer.CustId, kClosedBillState, app.CustHistorys, to, from)) {
            PrintFailure(app.SysResources.GetMessageText(TClientTrading::kMsgNetworkError, {}));
            return kExitFailed;
        }
        for (int i = 0; i < app.CustHistorys.Count(); ++i) {
            std::cout << RecordJson(*app.CustHistorys.Items(i)) << "\n";
        }
        return kExitOk;
    }
    if (name == "buy" || name == "sell" || name == "pending") {
        return NewOrder(app, command);
    }
    if (name == "close") {
        return CloseOrder(app, command);
    }
    if (name == "modify") {
        return ModifyStopLimit(app, command);
    }
    if (name == "cancel") {
        return CancelOrder(app, command);
    }
    if (name == "bars") {
        return RunBars(app, command);
    }
    if (name == "quotes") {
        // stoi cannot fail here, since CheckCommand accepted only a whole count above 0.
        const int count = std::stoi(CommandOption(command, "--count", std::to_string(kDefaultQuoteCount)));
        QuotePrinter printer(CommandOption(command, "--symbol", {}), count);
        // Observers are registered and the printer is added before the stream starts, so no early
        // tick is missed.
        app.RegisterTickObservers();
        app.TickContainer.AddObserver(&printer);
        app.SetTickActive(true);
        // Bounds the wait; the printer quits the same loop sooner once its count is reached.
        QTimer::singleShot(kQuoteWaitMs, &printer.loop, &QEventLoop::quit);
        printer.loop.exec();
        // The printer lives in this frame, so it leaves the observer list, and the stream stops,
        // before the function returns.
        app.TickContainer.RemoveObserver(&printer);
        app.SetTickActive(false);
        return kExitOk;
    }
    return kExitUsage;
}

// Waits for the trade result of the order this program sent.
class ResultWaiter : public TOrderResultReceiver
{
public:
    // received records whether decoding succeeded. The loop quits even on a decode failure, so
    // SendAndWait reports that case as no result.
    void OrderResult(const char* data) override
    {
        received = TTradeResult::Decode(data, TTradeResult::kSize, result);
        loop.quit();
    }

    QEventLoop loop;
    TTradeResult result;
    bool received = false;
};

// Upper limit SendAndWait waits for a trade result before reporting the network error.
constexpr int kTradeResultWaitMs = 25000;
// Upper limit WaitForQuote polls for a first quote.
constexpr int kFirstQuoteWaitMs = 3000;

// True only when the whole text is a number of at least 0: "1.25" gives true, while "1.25x" and
// "-1" give false. Callers that ignore the result rely on CheckCommand having checked the same
// text.
bool ParsePrice(const std::string& text, double& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

int SendAndWait(TAppDM& app, const TCustBillItem& bill, bool close);
bool FindBill(TAppDM& app, const std::string& billId, bool orders, TCustBillItem& bill);

// Closes an open position at market, wholly or the lots given.
int CloseOrder(TAppDM& app, const std::vector<std::string>& command)
{
    // Works on a copy found under the list's lock, so later pushes cannot change it during the
    // close.
    TCustBillItem position;
    if (!FindBill(app, command[1], false, position)) {
        std::cerr << "kmxcli: no open position " << command[1] << "\n";
        return kExitFailed;
    }
    // The lots still open are computed by TCloseOrder from the position and the customer.
    const double open = TCloseOrder::OpenLots(position, app.Customer);
    double lots = open;
    // Without LOTS the whole open amount is closed.
    if (command.size() == 3) {
        ParsePrice(command[2], lots);
    }
    // The 1e-9 margin lets a typed amount equal to the open lots pass despite floating-point
    // rounding; anything larger is refused before sending.
    if (lots > open + 1e-9) {
        std::cerr << "kmxcli: the position has only " << JsonNumber(open) << " lots open\n";
        return kExitFailed;
    }
    return SendAndWait(app, TCloseOrder::CloseBill(position, app.Customer, lots), true);
}

// The order goes at the quote of this moment: waits for the stream's first quote of the product.
void WaitForQuote(TAppDM& app, const TProductItem& product)
{
    // The stream is started and left active; nothing here stops it.
    app.RegisterTickObservers();
    app.SetTickActive(true);
    TQuoteRecord quote;
    QElapsedTimer waited;
    waited.start();
    // Handles events for up to 50 ms at a time so ticks can arrive, until the container holds a
    // quote for the symbol or 3 s have passed. It returns either way without telling which.
    while (!app.TickContainer.GetLastTick(product.Symbol, quote) && waited.elapsed() < kFirstQuoteWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

// Tells on standard error where a refused price must lie; returns the exit status of a refusal.
int PriceRefused(const std::string& what, const TTicketBound& refused)
{
    // MustBeAbove picks the direction, and Bound is the limiting price.
    std::cerr << "kmxcli: the " << what << " must be " << (refused.MustBeAbove ? "at or above " : "at or below ")
              << JsonNumber(refused.Bound) << "\n";
    return kExitFailed;
}

// The name of the price a failed check refused.
std::string RefusedName(TTicketFailure failure, const TCustBillItem& bill)
{
    switch (failure) {
    case TTicketFailure::EntryPrice:
        // "ES" marks a stop entry; any other type is named a limit entry.
        return bill.stype == "ES" ? "stop entry price" : "limit entry price";
    case TTicketFailure::Stop:
        return "stop-loss";
    default:
        // Covers the take-profit failure and any other value.
        return "take-profit";
    }
}

// The value of a price option, or `fallback` when the command does not give it.
double PriceOption(const std::vector<std::string>& command, const std::string& option, double fallback)
{
    // A left-out option gives the fallback; in modify that is the bill's current level, so the
    // level is kept.
    double value = fallback;
    const std::string text = CommandOption(command, option, {});
    if (!text.empty()) {
        ParsePrice(text, value);
    }
    return value;
}

// A market order (buy|sell SYMBOL LOTS) or a pending entry order (pending buy|sell SYMBOL LOTS
// PRICE): the ticket's bill and checks on the live quote, then the trade result.
int NewOrder(TAppDM& app, const std::vector<std::string>& command)
{
    // For a pending order every argument moves one place to the right. "pending sell X 1 1.1"
    // gives first = 2, side command[1], lots command[3] and price command[4].
    const bool pending = command[0] == "pending";
    const size_t first = pending ? 2 : 1;
    TProductItem* product = app.Products.ProductBySymbol(command[first]);
    // Only products in state 1 are accepted for trading; an unknown symbol is refused the same
    // way.
    if (!product || product->State != 1) {
        std::cerr << "kmxcli: no tradable product " << command[first] << "\n";
        return kExitFailed;
    }
    const bool buy = command[first - 1] == "buy";
    double lots = 0;
    double entryPrice = 0;
    // Return values are ignored because CheckCommand already validated lots and price.
    ParsePrice(command[first + 1], lots);
    if (pending) {
        ParsePrice(command[first + 2], entryPrice);
    }
    // A left-out stop or limit is 0.
    const double stop = PriceOption(command, "--stop", 0);
    const double limit = PriceOption(command, "--limit", 0);

    // Runs before the bill is built, so the bill and its checks come after the stream has started.
    WaitForQuote(app, *product);
    const TCustBillItem bill = pending
                                   ? TNewOrder::PendingBill(*product, app.Customer, buy, lots, entryPrice, stop, limit)
                                   : TNewOrder::MarketBill(*product, app.Customer, buy, lots, stop, limit);
    TTicketBound refused;
    // refused is read only when a failure comes back.
    const TTicketFailure failure = TNewOrder::Check(*product, bill, &refused);
    if (failure != TTicketFailure::None) {
        return PriceRefused(RefusedName(failure, bill), refused);
    }
    return SendAndWait(app, bill, false);
}

// Finds an open position (or, with orders, a pending order) by number and copies it, as pushes may
// replace the session's record while the command waits.
bool FindBill(TAppDM& app, const std::string& billId, bool orders, TCustBillItem& bill)
{
    // The lock is held while searching and copying, so the copy is taken from a consistent record.
    TCustBills& bills = orders ? app.CustPendBills : app.CustBills;
    TQxLock lock(bills);
    TCustBillItem* found = nullptr;
    // Both a failed search and a null result count as not found.
    if (!bills.FindBill(billId, found) || !found) {
        return false;
    }
    bill = *found;
    return true;
}

// Changes the stop-loss and take-profit of an open position (checked against the quote) or of a
// pending order (checked against its entry price). An option left out keeps the current level,
// 0 removes it.
int ModifyStopLimit(TAppDM& app, const std::vector<std::string>& command)
{
    TCustBillItem bill;
    // Positions are searched first; a number found there is never looked up among pending orders.
    const bool isPosition = FindBill(app, command[1], false, bill);
    if (!isPosition && !FindBill(app, command[1], true, bill)) {
        std::cerr << "kmxcli: no open position or pending order " << command[1] << "\n";
        return kExitFailed;
    }
    const TProductItem* product = app.Products.ProductBySymbol(bill.Symbol);
    if (!product) {
        std::cerr << "kmxcli: no product " << bill.Symbol << "\n";
        return kExitFailed;
    }
    // The fallbacks are the bill's current levels, so only the options given change anything.
    const double stop = PriceOption(command, "--stop", bill.Stop);
    const double limit = PriceOption(command, "--limit", bill.Limit);
    // When neither level differs, nothing is sent, the bill is printed as it stands and the exit
    // status is 0.
    if (TCloseOrder::Unchanged(bill, stop, limit)) {
        std::cerr << "kmxcli: stop-loss and take-profit unchanged; nothing sent\n";
        std::cout << RecordJson(bill) << "\n";
        return kExitOk;
    }

    TTicketBound refused;
    TTicketFailure failure = TTicketFailure::None;
    // An open position waits for a quote and is checked against it; a pending order is checked
    // without waiting for a quote.
    if (isPosition) {
        WaitForQuote(app, *product);
        failure = TCloseOrder::CheckStopLimit(*product, bill, stop, limit, &refused);
    } else {
        failure = TPendOrder::CheckModify(*product, bill, stop, limit, &refused);
    }
    if (failure != TTicketFailure::None) {
        return PriceRefused(RefusedName(failure, bill), refused);
    }

    // The new levels go only into the local copy, and only after the checks pass; that copy is
    // what ModifyOrder sends.
    bill.Stop = stop;
    bill.Limit = limit;
    std::string error;
    if (!app.ClientTrading.ModifyOrder(bill, &error)) {
        PrintFailure(error);
        return kExitFailed;
    }
    std::cout << RecordJson(bill) << "\n";
    return kExitOk;
}

// Cancels a pending order and prints it as it stood.
int CancelOrder(TAppDM& app, const std::vector<std::string>& command)
{
    TCustBillItem order;
    if (!FindBill(app, command[1], true, order)) {
        std::cerr << "kmxcli: no pending order " << command[1] << "\n";
        return kExitFailed;
    }
    std::string error;
    if (!app.ClientTrading.CancelPendingOrder(order, &error)) {
        PrintFailure(error);
        return kExitFailed;
    }
    // The order is printed from the copy taken before cancelling.
    std::cout << RecordJson(order) << "\n";
    return kExitOk;
}

// Posts a new order or a close and waits for its trade result, which it prints.
int SendAndWait(TAppDM& app, const TCustBillItem& bill, bool close)
{
    ResultWaiter waiter;
    // Set before posting so a result arriving at any moment reaches the waiter; it is cleared on
    // every path before the waiter leaves scope.
    app.ClientTrading.OrderTicket = &waiter;
    std::string error;
    const bool posted =
        close ? app.ClientTrading.PostCloseOrder(bill, &error) : app.ClientTrading.PostNewOrder(bill, &error);
    if (!posted) {
        app.ClientTrading.OrderTicket = nullptr;
        PrintFailure(error);
        return kExitFailed;
    }
    // Bounds the wait; OrderResult quits the loop earlier.
    QTimer::singleShot(kTradeResultWaitMs, &waiter.loop, &QEventLoop::quit);
    // A result may already have come while posting, and a quit made before exec does not stop a
    // later exec, so the loop is entered only when nothing has arrived.
    if (!waiter.received) {
        waiter.loop.exec();
    }
    app.ClientTrading.OrderTicket = nullptr;
    // A timeout and a result that failed to decode both end here.
    if (!waiter.received) {
        PrintFailure(app.SysResources.GetMessageText(TClientTrading::kMsgNetworkError, {}));
        return kExitFailed;
    }
    const TTradeResult& r = waiter.result;
    // The result line is printed even when the trade is refused; the message text then follows on
    // standard error.
    std::cout << "{\"BillId\":" << JsonString(r.BillId) << ",\"Price\":" << JsonNumber(r.Price)
              << ",\"ResultCode\":" << r.ResultCode << ",\"MessageNo\":" << r.MessageNo << "}\n";
    if (!r.Succeeded()) {
        // The text is looked up by MessageNo, with a built-in default text passed for a number the
        // table lacks.
        PrintFailure(app.SysResources.GetMessageText(r.MessageNo, Utf8ToGbk("交易发生未知错误.")));
        return kExitFailed;
    }
    return kExitOk;
}

// The fields of a registration in the order they are checked, with their rules.
struct RegisterField
{
    // option is the flag name, valid checks its value, and rule ends the usage message when the
    // check fails.
    const char* option;
    bool (*valid)(const std::string& value);
    const char* rule;
};

bool NotBlank(const std::string& value)
{
    // True when at least one character is not a space or tab.
    return value.find_first_not_of(" \t") != std::string::npos;
}

// 18 characters, each a digit or a letter from A to X in either case.
bool ValidIdCard(const std::string& value)
{
    // Lower-case letters count through toupper: an 18-character value ending in "x" passes, but
    // "Y", "Z" or any punctuation fails.
    return value.size() == 18 && std::all_of(value.begin(), value.end(), [](char c) {
               const char upper = char(std::toupper(static_cast<unsigned char>(c)));
               return std::isdigit(static_cast<unsigned char>(c)) || (upper >= 'A' && upper <= 'X');
           });
}

// More than 6 characters, each a digit or "-".
bool ValidPhone(const std::string& value)
{
    // More than 6 means at least 7 characters: "123-456" passes, "123456" fails.
    return value.size() > 6 && std::all_of(value.begin(), value.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || c == '-';
           });
}

// The table order decides which problem is reported when several fields are wrong.
constexpr RegisterField kRegisterFields[] = {
    {"--name", NotBlank, "must not be empty"},
    {"--area", NotBlank, "must not be empty"},
    {"--idcard", ValidIdCard, "must be 18 digits or letters A to X"},
    {"--email", NotBlank, "must not be empty"},
    {"--address", NotBlank, "must not be empty"},
    {"--tel", ValidPhone, "must be more than 6 digits or \"-\""},
    {"--mobile", ValidPhone, "must be more than 6 digits or \"-\""},
};

// Trims only spaces and tabs: "  ab " gives "ab", and an all-blank text gives "".
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Registers a practice account on the faster line of server group 1 and prints it.
int Register(TAppDM& app, const std::vector<std::string>& command)
{
    std::string error;
    // Registration connects without a login; a failure here returns the no-server status.
    if (!app.ConnectForRegistration(&error)) {
        PrintFailure(error);
        return kExitNoServer;
    }
    TCustomerItem customer;
    // Only the name is trimmed; the other fields are passed as given, already validated by
    // CheckCommand.
    customer.FirstName = Utf8ToGbk(Trimmed(CommandOption(command, "--name", {})));
    // Every registration made here is a practice account.
    customer.itype = TAppDM::kPracticeAccount;
    customer.IDCard = Utf8ToGbk(CommandOption(command, "--idcard", {}));
    customer.Area = Utf8ToGbk(CommandOption(command, "--area", {}));
    customer.Address = Utf8ToGbk(CommandOption(command, "--address", {}));
    customer.Tel = Utf8ToGbk(CommandOption(command, "--tel", {}));
    customer.Mobile = Utf8ToGbk(CommandOption(command, "--mobile", {}));
    customer.Email = Utf8ToGbk(CommandOption(command, "--email", {}));
    customer.bCanFund = 1;
    customer.bCanTrade = 1;
    // Success needs both a true return and a non-blank CustId filled into the customer record.
    if (!app.ClientTrading.RegisterCustomer(customer, nullptr) || Trimmed(customer.CustId).empty()) {
        // The failure text comes from the resource table, with a built-in default text when the
        // entry is missing.
        PrintFailure(app.SysResources.GetResText("", "RegistCustFailed", Utf8ToGbk("注册账户失败,请稍后再试.")));
        return kExitFailed;
    }
    std::cout << RecordJson(customer) << "\n";
    return kExitOk;
}

// Whether the command and its arguments are well formed; problem names the fault.
bool CheckCommand(const std::vector<std::string>& command, std::string& problem)
{
    // Runs before any connection, so a malformed command never logs in.
    const std::string& name = command[0];
    const size_t size = command.size();
    // These commands take no arguments at all.
    if (name == "account" || name == "products" || name == "positions" || name == "orders" || name == "probe") {
        if (size == 1) {
            return true;
        }
    } else if (name == "history") {
        TDateTime value = 0;
        // Exactly 5 words means --from and --to, each with a value, in either order. A repeated
        // key leaves the other one missing, and its empty fallback fails to parse.
        if (size == 5 && ParseDateTime(CommandOption(command, "--from", {}), value) &&
            ParseDateTime(CommandOption(command, "--to", {}), value)) {
            return true;
        }
        problem = "history needs --from and --to as YYYY-MM-DDThh:mm:ss";
        return false;
    } else if (name == "quotes") {
        // An odd size means the name followed by key and value pairs.
        bool ok = size % 2 == 1;
        for (size_t i = 1; ok && i + 1 < size; i += 2) {
            if (command[i] == "--count") {
                int count = 0;
                const std::string& text = command[i + 1];
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
                ok = error == std::errc() && end == text.data() + text.size() && count > 0;
            } else {
                // Any key other than --count or --symbol fails.
                ok = command[i] == "--symbol";
            }
        }
        if (ok) {
            return true;
        }
        problem = "quotes takes --count N (above 0) and --symbol S";
        return false;
    } else if (name == "buy" || name == "sell" || name == "pending" || name == "modify" || name == "cancel") {
        // The fixed arguments (buy|sell SYMBOL LOTS; pending buy|sell SYMBOL LOTS PRICE; modify or
        // cancel BILLID), then the options --stop P and --limit P (cancel takes none).
        const bool pending = name == "pending";
        // fixed is the word count before the options: 5 for pending, 3 for buy or sell, and 2 for
        // modify or cancel.
        const size_t fixed = pending ? 5 : (name == "buy" || name == "sell") ? 3 : 2;
        double value = 0;
        bool ok = size >= fixed;
        if (ok && fixed == 2) {
            ok = !command[1].empty();
        } else if (ok) {
            // For buy or sell this is LOTS at command[2]; for pending it is PRICE at command[4];
            // both must be above 0.
            ok = ParsePrice(command[fixed - 1], value) && value > 0;
        }
        if (ok && pending) {
            // pending also needs the side word and LOTS at command[3] above 0.
            ok = (command[1] == "buy" || command[1] == "sell") && ParsePrice(command[3], value) && value > 0;
        }
        // cancel takes nothing after BILLID; the others allow only whole key and value pairs.
        ok = ok && (name == "cancel" ? size == fixed : (size - fixed) % 2 == 0);
        for (size_t i = fixed; ok && i + 1 < size; i += 2) {
            // Stop and limit values may be 0, which modify uses to remove a level.
            ok = (command[i] == "--stop" || command[i] == "--limit") && ParsePrice(command[i + 1], value);
        }
        if (ok) {
            return true;
        }
        problem = pending ? "pending needs buy|sell SYMBOL LOTS PRICE (above 0) and takes --stop P and --limit P"
                  : name == "modify" ? "modify needs BILLID and takes --stop P and --limit P"
                  : name == "cancel" ? "cancel needs BILLID"
                                     : name + " needs SYMBOL LOTS (above 0) and takes --stop P and --limit P";
        return false;
    } else if (name == "close") {
        double value = 0;
        // LOTS, when given, must be above 0; the bill number only needs to be non-empty.
        if ((size == 2 || (size == 3 && ParsePrice(command[2], value) && value > 0)) && !command[1].empty()) {
            return true;
        }
        problem = "close needs BILLID and takes LOTS (above 0)";
        return false;
    } else if (name == "bars") {
        return CheckBars(command, problem);
    } else if (name == "register") {
        // Exactly 15 words means the name plus 7 pairs. Every validator rejects an empty value, so
        // an option replaced by a duplicate fails below.
        if (size != 1 + 2 * std::size(kRegisterFields)) {
            problem = "register needs all of --name --idcard --area --address --tel --mobile --email";
            return false;
        }
        for (const RegisterField& field : kRegisterFields) {
            if (!field.valid(CommandOption(command, field.option, {}))) {
                problem = std::string("register: ") + field.option + " " + field.rule;
                return false;
            }
        }
        return true;
    }
    problem = "unknown command or arguments: " + name;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Created first so event loops, timers and processEvents work for every command.
    QCoreApplication application(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --help is recognised only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return kExitOk;
    }
    Options o;
    std::string problem;
    if (!ParseOptions(args, o, problem)) {
        return Usage(problem);
    }
    if (!CheckCommand(o.command, problem)) {
        return Usage(problem);
    }
    // probe and register skip the password and the login; they still apply the server, proxy and
    // language options.
    if (o.command[0] == "probe" || o.command[0] == "register") {
        TAppDM app(o.dir);
        if (!o.host.empty()) {
            UseExplicitServer(app, o);
        }
        if (!ApplyProxy(app, o, problem) || !ApplyLanguage(app, o, problem)) {
            return Usage(problem);
        }
        return o.command[0] == "probe" ? Probe(app) : Register(app, o.command);
    }

    std::string password;
    if (o.passwordStdin) {
        // Only the first line is read; a trailing carriage return is dropped so CRLF input works.
        if (!std::getline(std::cin, password)) {
            return Usage("no password on standard input");
        }
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
    } else if (const char* fromEnvironment = std::getenv("KMX_PASSWORD")) {
        password = fromEnvironment;
    } else {
        return Usage("no password: set KMX_PASSWORD or use --password-stdin");
    }

    // The explicit server, proxy and language are applied after construction, so they override
    // what TAppDM holds.
    TAppDM app(o.dir);
    if (!o.host.empty()) {
        UseExplicitServer(app, o);
    }
    if (!ApplyProxy(app, o, problem) || !ApplyLanguage(app, o, problem)) {
        return Usage(problem);
    }

    std::string error;
    int serverIndex = 0;
    // The login starts from the line last used, as stored in ClientConfig.LastNet.
    int line = app.ClientConfig.LastNet;
    int errorNumber = 0;
    const int accountType = o.live ? TAppDM::kLiveAccount : TAppDM::kPracticeAccount;
    if (!app.Login(o.account, password, &error, serverIndex, line, accountType, &errorNumber)) {
        PrintFailure(error);
        // A network error number maps to exit status 3; every other refusal maps to 1.
        return errorNumber == TClientTrading::kMsgNetworkError ? kExitNoServer : kExitFailed;
    }
    if (!app.LoadAccountData(&error)) {
        PrintFailure(error);
        // A failed load counts as a server problem only when the connection is gone.
        return app.ClientTrading.GetConnected() ? kExitFailed : kExitNoServer;
    }
    return RunCommand(app, o.command);
}
