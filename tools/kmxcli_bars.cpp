/*
 * Implements the "bars" command. ParseBars turns the argument vector into a BarsCommand. RunBars
 * finds the product, sets up a TChartDataContainer from the session's client configuration, sends
 * one history request and waits in a local event loop for OnDataLoaded or a timeout, then prints
 * the loaded bars as JSON lines. With --follow, Follow attaches a TickFeeder to the session's tick
 * container so live quotes reach the chart, and prints the last bar from OnBarChanged until a
 * second loop quits. StopSignals turns SIGINT and SIGTERM into a byte on a pipe, so the loop
 * reacts outside the signal handler.
 */
#include "kmxcli_bars.h"
#include "kmxcli_exit.h"
#include "kmxcli_json.h"

#include "ChartPeriod.h"
#include "GbkText.h"
#include "TAppDM.h"
#include "TChartDataContainer.h"
#include "TClientTrading.h"
#include "TQuoteRecord.h"
#include "TQxCollection.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace kmx;

namespace {

// How long the history server may take to answer a request.
constexpr int kHistoryWaitMs = 25000;

// ParseBars accepts a PERIOD only when it equals one of these values.
constexpr int kPeriods[] = {kPeriodMin1, kPeriodMin5, kPeriodMin15, kPeriodMin30, kPeriodH1,
                            kPeriodH4,   kPeriodDay,  kPeriodWeek,  kPeriodMonth};

constexpr const char* kBarsUsage =
    "bars needs SYMBOL PERIOD and takes --count N, --follow and, with --follow, --changes N (N above 0);\n"
    "PERIOD in minutes: 1, 5, 15, 30, 60, 240, 1440, 10080 or 43200";

// count and changes stay 0 unless their option was given, because ParseCount only stores values
// above 0.
struct BarsCommand
{
    std::string symbol;
    int period = 0;
    int count = 0; // 0: every loaded bar
    bool follow = false;
    int changes = 0; // 0: until standard input ends or a signal
};

// The text must be entirely a decimal number above 0. "12" gives 12, while "12x", "0", "-3", "+5",
// "" and numbers beyond int's range all fail. On failure, value is left untouched.
bool ParseCount(const std::string& text, int& value)
{
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed <= 0) {
        return false;
    }
    value = parsed;
    return true;
}

bool ParseBars(const std::vector<std::string>& command, BarsCommand& bars, std::string& problem)
{
    // Every early false carries the usage text. Only the period failure replaces it with a more
    // specific message.
    problem = kBarsUsage;
    // "bars --follow 60" fails here, because the symbol position holds an option.
    if (command.size() < 3 || command[1].empty() || command[1].rfind("--", 0) == 0) {
        return false;
    }
    bars.symbol = command[1];
    if (!ParseCount(command[2], bars.period) ||
        std::find(std::begin(kPeriods), std::end(kPeriods), bars.period) == std::end(kPeriods)) {
        problem = "not a chart period: " + command[2] + "; " + kBarsUsage;
        return false;
    }
    // Options may come in any order and may repeat, and a repeated --count or --changes overwrites
    // the earlier value. For example, "bars X 60 --count 10 --follow" sets count 10 and follow.
    for (size_t i = 3; i < command.size(); ++i) {
        const std::string& option = command[i];
        if (option == "--follow") {
            bars.follow = true;
        } else if (option == "--count" || option == "--changes") {
            if (i + 1 >= command.size() ||
                !ParseCount(command[i + 1], option == "--count" ? bars.count : bars.changes)) {
                return false;
            }
            ++i;
        } else {
            return false;
        }
    }
    // This is checked after the loop, so --changes may come before or after --follow. It is
    // refused only when --follow is absent.
    return bars.changes == 0 || bars.follow;
}

// The bar start as the container keeps it: Unix seconds read without any time-zone shift.
std::string BarTimeText(uint32_t time)
{
    const TCalendarTime t = SplitUnixTime(time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

void PrintBar(const TChartData& bar)
{
    // BarTime is quoted text, and prices go through JsonNumber, so a non-finite price prints as
    // null.
    std::cout << "{\"BarTime\":\"" << BarTimeText(bar.BarTime) << "\",\"Open\":" << JsonNumber(bar.Open)
              << ",\"High\":" << JsonNumber(bar.High) << ",\"Low\":" << JsonNumber(bar.Low)
              << ",\"Close\":" << JsonNumber(bar.Close) << "}\n";
}

// Hands every quote of the stream to the chart's container.
class TickFeeder : public TQxCollection
{
public:
    // Holds a reference to the chart, so the feeder must not outlive it. Follow keeps both on the
    // stack.
    explicit TickFeeder(TChartDataContainer& chart) : TQxCollection([] { return nullptr; }, "TickFeeder"), chart_(chart)
    {}

    // Called for each quote once the feeder is registered with the tick container. The chart's own
    // update decides whether a bar changed.
    void OnTick(const TQuoteRecord& quote) override { chart_.UpdateTick(quote); }

private:
    TChartDataContainer& chart_;
};

// SIGINT and SIGTERM end the follow loop through a pipe that the event loop watches; the handlers
// are in place only while it runs.
int signalPipe[2] = {-1, -1};

// A signal handler may only do async-signal-safe work, so it just writes one byte. It restores
// errno so the interrupted code sees no change. The write end is non-blocking, so a full pipe
// drops the byte instead of hanging, and a byte already pending still wakes the loop.
extern "C" void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

class StopSignals
{
public:
    StopSignals()
    {
        // Without a pipe, no handler is installed and Notifier() stays null. Follow then ends only
        // through standard input or the change limit.
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by the signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        // A shell's background job ignores SIGINT; it keeps doing so.
        ::sigaction(SIGINT, nullptr, &oldInt_);
        if (oldInt_.sa_handler != SIG_IGN) {
            ::sigaction(SIGINT, &action, nullptr);
        }
        ::sigaction(SIGTERM, &action, &oldTerm_);
        // Fires inside the event loop once the handler's byte arrives on the read end.
        notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        installed_ = true;
    }
    ~StopSignals()
    {
        if (!installed_) {
            return;
        }
        // The notifier goes first so it stops watching the descriptor before it is closed.
        // Handlers are restored before the pipe closes, so a late signal cannot write to a closed
        // descriptor.
        notifier_.reset();
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        // Reset so the next StopSignals starts from the same state.
        signalPipe[0] = signalPipe[1] = -1;
    }
    // The pipe and the saved actions are process-wide, so exactly one object must restore them.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    QSocketNotifier* Notifier() const { return notifier_.get(); }

private:
    bool installed_ = false;
    struct sigaction oldInt_ = {};
    struct sigaction oldTerm_ = {};
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Prints the last bar after every change that a live quote makes, until `changes` were printed (0:
// no limit), standard input ends or SIGINT/SIGTERM arrives.
void Follow(TAppDM& app, TChartDataContainer& chart, int changes)
{
    // The quote stream's connect waits in a nested loop, where any of the ends may already come;
    // the flag keeps such an end from being lost.
    QEventLoop loop;
    bool stop = false;
    const auto finish = [&] {
        stop = true;
        loop.quit();
    };
    int printed = 0;
    // Once stop is set, later changes print nothing. With changes 2, the second printed bar calls
    // finish.
    chart.OnBarChanged = [&](TChartDataContainer&, const TQuoteRecord&, bool, const TChartData& last) {
        if (stop) {
            return;
        }
        PrintBar(last);
        std::cout.flush();
        // With changes 0 the counter never advances, so only an input end or a signal ends the
        // loop.
        if (changes > 0 && ++printed >= changes) {
            finish();
        }
    };

    StopSignals signals;
    if (signals.Notifier()) {
        QObject::connect(signals.Notifier(), &QSocketNotifier::activated, &loop, finish);
    }
    // Standard input is only watched for its end; a closed descriptor 0 leaves the signals.
    std::unique_ptr<QSocketNotifier> input;
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &loop, [&] {
            char buffer[4096];
            // The data read is discarded. EAGAIN and EINTR mean the input has not ended, a read of
            // 0 means end of input, and any other error also ends the loop.
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                // Disabled so the notifier stops firing on a descriptor at end-of-file.
                input->setEnabled(false);
                finish();
            }
        });
    }

    TickFeeder feeder(chart);
    app.RegisterTickObservers();
    app.TickContainer.AddObserver(&feeder);
    app.SetTickActive(true);
    // QEventLoop::exec starts afresh, so a quit() issued during the setup above would be lost. The
    // stop flag skips exec in that case.
    if (!stop) {
        loop.exec();
    }
    app.TickContainer.RemoveObserver(&feeder);
    app.SetTickActive(false);
    // The callback captures locals of this function that die on return, so it is cleared after the
    // feeder is detached.
    chart.OnBarChanged = nullptr;
}

} // namespace

bool CheckBars(const std::vector<std::string>& command, std::string& problem)
{
    // Validates into a throwaway BarsCommand without running anything.
    BarsCommand bars;
    return ParseBars(command, bars, problem);
}

int RunBars(TAppDM& app, const std::vector<std::string>& command)
{
    BarsCommand bars;
    std::string problem;
    if (!ParseBars(command, bars, problem)) {
        std::cerr << "kmxcli: " << problem << "\n";
        return kExitUsage;
    }
    // The symbol must name a product in the session's product list; otherwise the exit status is
    // 1.
    TProductItem* product = app.Products.ProductBySymbol(bars.symbol);
    if (!product) {
        std::cerr << "kmxcli: no tradable product " << bars.symbol << "\n";
        return kExitFailed;
    }

    TChartDataContainer chart;
    const TClientConfig& config = app.ClientConfig;
    chart.RemoteHost = QString::fromStdString(config.TickCenter_Host);
    // A configured port of 0 keeps the chart's own RemotePort.
    if (config.TickCenter_Port != 0) {
        chart.RemotePort = config.TickCenter_Port;
    }
    chart.FirewallType = config.ProxyIs;
    chart.FirewallHost = QString::fromStdString(config.ProxyHost);
    chart.FirewallPort = config.ProxyPort;
    chart.FirewallUser = GbkToQString(config.ProxyUser);
    chart.FirewallPassword = GbkToQString(config.ProxyPassword);
    // The settle end time is scaled by 86400 as a fraction of a day. For example, 0.25 gives
    // lround(21600.0) = 21600 seconds.
    chart.DayRollOverSeconds = static_cast<int>(std::lround(TAppDM::GetSettleEndTime() * 86400));
    chart.Symbol = product->Symbol;
    chart.SetRequest(
        THistoryRequest::Make(product->DSymbol, bars.period, product->Digit, app.SysParams.GetServerTimeZone()));

    QEventLoop loop;
    bool loaded = false;
    // If this fires while RequestHistory is still running, loaded is already true, and the exec
    // below is skipped.
    chart.OnDataLoaded = [&](TChartDataContainer&) {
        loaded = true;
        loop.quit();
    };
    // A failed send is split by link state. No connection gives exit 3 with the language table's
    // network-error text; a connected link gives exit 1.
    if (!chart.RequestHistory()) {
        if (!chart.Link().GetConnected()) {
            std::cerr << GbkToUtf8(app.SysResources.GetMessageText(TClientTrading::kMsgNetworkError, {}))
                      << "\nkmxcli: cannot reach the history server " << config.TickCenter_Host << ":"
                      << chart.RemotePort << "\n";
            return kExitNoServer;
        }
        std::cerr << "kmxcli: the history request could not be sent\n";
        return kExitFailed;
    }
    // After 25000 ms the loop quits with loaded still false, which is reported as 25 s and exit 1.
    QTimer::singleShot(kHistoryWaitMs, &loop, &QEventLoop::quit);
    if (!loaded) {
        loop.exec();
    }
    // The callback captures this function's locals, so it is cleared before they go out of scope.
    chart.OnDataLoaded = nullptr;
    if (!loaded) {
        std::cerr << "kmxcli: the history server did not answer within " << kHistoryWaitMs / 1000 << " s\n";
        return kExitFailed;
    }

    // Only the newest count bars print. With 500 loaded and --count 100, first is 400 and bars
    // 400–499 print; with --count 800, first is clamped to 0.
    const int first = bars.count > 0 ? std::max(0, chart.Count() - bars.count) : 0;
    for (int i = first; i < chart.Count(); ++i) {
        PrintBar(*chart.Items(i));
    }
    std::cout.flush();
    if (bars.follow) {
        // Follow runs only after the history is printed, and the status is 0 however it ends.
        Follow(app, chart, bars.changes);
    }
    return kExitOk;
}
