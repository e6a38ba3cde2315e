// kmxcli's "bars" command end to end against a running kmxsim: the history of a period as JSON
// lines, --count, following the live quotes until standard input ends, --changes or SIGTERM, and
// the exit statuses of its failures.

#include "SimProcess.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

using kmx::test::SimProcess;

namespace {

// One bar line, exactly as kmxcli prints it.
struct BarLine
{
    // Parsed from timeText, so two bars compare by their printed start and the boundary checks
    // read the printed hour, minute and date.
    QDateTime time; // UTC: the bar start is printed without any time-zone shift
    // The time text exactly as printed, used to check that a followed line still belongs to the
    // same bar as the history line.
    std::string timeText;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
};

// Accepts only this exact key order with no spaces and returns false for any other shape; it also
// returns false when the text matches but is no real date, such as month 13, because QDateTime is
// then invalid.
bool ParseBarLine(const std::string& line, BarLine& bar)
{
    // Static, so the pattern is compiled once for every call; each price capture takes digits,
    // sign, point and exponent, so both 1.2345 and 1e-05 match.
    static const QRegularExpression pattern(QString::fromUtf8(
        R"re(^\{"BarTime":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)","Open":([-0-9.e+]+),"High":([-0-9.e+]+),)re"
        R"re("Low":([-0-9.e+]+),"Close":([-0-9.e+]+)\}$)re"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(line));
    if (!match.hasMatch()) {
        return false;
    }
    bar.timeText = match.captured(1).toStdString();
    // An ISO text without a zone parses as local time; setTimeZone then keeps the same date and
    // clock fields and only relabels them as UTC, so 00:00:00 stays 00:00:00 on any machine.
    bar.time = QDateTime::fromString(match.captured(1), Qt::ISODate);
    bar.time.setTimeZone(QTimeZone::utc());
    bar.open = match.captured(2).toDouble();
    bar.high = match.captured(3).toDouble();
    bar.low = match.captured(4).toDouble();
    bar.close = match.captured(5).toDouble();
    return bar.time.isValid();
}

// Splits on '\n' and drops any text after the last newline: "a\nb" gives {"a"}, and empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// kmxcli with the demo password in its environment and standard input kept open until CloseInput.
class CliProcess
{
public:
    // Standard input is left open here, so a following run keeps going until the test closes the
    // write channel, ends it or kills it.
    void Start(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KMX_PASSWORD"), QStringLiteral("demo"));
        process.setProcessEnvironment(environment);
        // The program path comes from the KMX_CLI_PROGRAM macro; the child inherits the whole
        // system environment plus the demo password.
        process.start(QStringLiteral(KMX_CLI_PROGRAM), arguments);
        process.waitForStarted(5000);
    }

    // The next line of standard output; empty when none came within the time.
    std::string ReadLine(int timeoutMs = 30000)
    {
        QElapsedTimer waited;
        waited.start();
        // Polls in 100 ms slices, so both the timeout and the end of the process are noticed; a
        // partial line without its newline does not count.
        while (!process.canReadLine()) {
            if (process.state() == QProcess::NotRunning || waited.elapsed() > timeoutMs) {
                return {};
            }
            process.waitForReadyRead(100);
        }
        // trimmed drops the newline, so callers compare and parse the bare JSON.
        return QString::fromUtf8(process.readLine()).trimmed().toStdString();
    }

    // The exit status once the program ended by itself; -1 for a crash or when it did not end.
    int WaitForExit(int timeoutMs = 10000)
    {
        // On a timeout the process is still running; the destructor kills it.
        if (!process.waitForFinished(timeoutMs)) {
            return -1;
        }
        // A crash gives -1, so it can never pass for the clean exit 0 the tests expect.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Kills a child that is still running, so an assertion that fails midway does not leave kmxcli
    // behind; it then waits up to 2 s for it to end.
    ~CliProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    // Public, so tests can close its standard input, read its standard error and signal it by
    // process id.
    QProcess process;
};

struct CliRun
{
    // Stays -1 when WaitForExit reports a crash or a run that never ended.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Closes standard input right after the start, so the run sees end of input at once; output and
// errors are read only after the exit.
CliRun RunCli(const QStringList& arguments)
{
    CliProcess cli;
    cli.Start(arguments);
    cli.process.closeWriteChannel();
    CliRun run;
    run.exitCode = cli.WaitForExit(30000);
    run.out = cli.process.readAllStandardOutput().toStdString();
    run.err = cli.process.readAllStandardError().toStdString();
    return run;
}

class KmxcliBars : public ::testing::Test
{
protected:
    // The simulator ticks every 50 ms; a failed ASSERT here stops the test before its body runs.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(sim.Start({QStringLiteral("--tick-interval-ms"), QStringLiteral("50")}, &error))
            << error.toStdString();
        // Only the prices this test sets move the market.
        ASSERT_EQ(sim.Control("pause"), "ok");
        // The temporary folder is passed to kmxcli as --dir and removed with the fixture.
        ASSERT_TRUE(folder.isValid());
    }

    // The history port is a parameter so a failure case can point at port 1, where the simulator
    // does not listen; every run logs in as account 800001 with the password CliProcess sets.
    QStringList Login(quint16 historyPort) const
    {
        return {QStringLiteral("--dir"),        folder.path(),
                QStringLiteral("--host"),       QStringLiteral("127.0.0.1"),
                QStringLiteral("--trade-port"), QString::number(sim.tradePort),
                QStringLiteral("--tick-port"),  QString::number(sim.tickPort),
                QStringLiteral("--data-host"),  QStringLiteral("127.0.0.1"),
                QStringLiteral("--data-port"),  QString::number(historyPort),
                QStringLiteral("--account"),    QStringLiteral("800001")};
    }

    SimProcess sim;
    QTemporaryDir folder;
};

} // namespace

TEST_F(KmxcliBars, PrintsAscendingBarsThatStartOnThePeriodsBoundaries)
{
    struct Case
    {
        const char* period;
        bool (*onBoundary)(const QDateTime& start);
    };
    // Periods are in minutes: 5 starts at a minute divisible by 5, 240 at a whole hour divisible
    // by 4, 10080 (7 days) at Sunday midnight, and 43200 at midnight on the 1st of a month.
    const Case cases[] = {
        {"5", [](const QDateTime& t) { return t.time().second() == 0 && t.time().minute() % 5 == 0; }},
        {"240", [](const QDateTime& t) { return t.time() == QTime(t.time().hour(), 0) && t.time().hour() % 4 == 0; }},
        {"10080", [](const QDateTime& t) { return t.time() == QTime(0, 0) && t.date().dayOfWeek() == Qt::Sunday; }},
        {"43200", [](const QDateTime& t) { return t.time() == QTime(0, 0) && t.date().day() == 1; }},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(Login(sim.historyPort) + QStringList{"bars", "eurusd", c.period});
        ASSERT_EQ(run.exitCode, 0) << c.period << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        // More than 3 lines, so --count 3 below has to pick a strict subset.
        ASSERT_GT(lines.size(), 3u) << c.period;
        BarLine previous;
        for (size_t i = 0; i < lines.size(); ++i) {
            BarLine bar;
            ASSERT_TRUE(ParseBarLine(lines[i], bar)) << c.period << ": " << lines[i];
            EXPECT_TRUE(c.onBoundary(bar.time)) << c.period << ": " << lines[i];
            // Each bar must hold its open and close between its low and its high.
            EXPECT_LE(bar.low, std::min(bar.open, bar.close)) << lines[i];
            EXPECT_GE(bar.high, std::max(bar.open, bar.close)) << lines[i];
            if (i > 0) {
                // Strictly increasing, so a repeated bar time also fails.
                ASSERT_LT(previous.time, bar.time) << c.period << ": " << lines[i];
            }
            previous = bar;
        }

        // The --count checks run once, for the monthly period only.
        if (std::string(c.period) == "43200") {
            // --count keeps the newest bars; more than there are gives them all.
            const CliRun last =
                RunCli(Login(sim.historyPort) + QStringList{"bars", "EURUSD", c.period, "--count", "3"});
            ASSERT_EQ(last.exitCode, 0) << last.err;
            // The three newest bars, in the same order as in the full listing.
            EXPECT_EQ(Lines(last.out), std::vector<std::string>(lines.end() - 3, lines.end()));
            const CliRun all =
                RunCli(Login(sim.historyPort) + QStringList{"bars", "EURUSD", c.period, "--count", "100000"});
            // A count larger than the history gives the same lines as no count at all.
            EXPECT_EQ(Lines(all.out), lines);
        }
    }
}

TEST_F(KmxcliBars, FollowPrintsTheLastBarAsQuotesChangeIt)
{
    // Day bars: the quotes of this test fall in the newest bar.
    CliProcess cli;
    // --count 1 prints the newest day bar, then one more line each time a quote changes it.
    cli.Start(Login(sim.historyPort) + QStringList{"bars", "EURUSD", "1440", "--count", "1", "--follow"});
    BarLine history;
    ASSERT_TRUE(ParseBarLine(cli.ReadLine(), history)) << cli.process.readAllStandardError().toStdString();
    // The stream's first delivery (every current price) already moves the bar; from then on the
    // program listens.
    BarLine connected;
    // This second line comes from the stream's first delivery, not from a price the test set.
    ASSERT_TRUE(ParseBarLine(cli.ReadLine(), connected));
    EXPECT_EQ(connected.timeText, history.timeText);

    // Sets bid 1.2345 and ask 1.2347 on the paused market, so exactly one change reaches the
    // program.
    ASSERT_EQ(sim.Control("price EURUSD 1.2345 1.2347"), "ok");
    const std::string line = cli.ReadLine();
    BarLine changed;
    ASSERT_TRUE(ParseBarLine(line, changed)) << line;
    EXPECT_EQ(changed.timeText, history.timeText);
    EXPECT_NE(line.find("\"Close\":1.2345}"), std::string::npos) << line; // the chart follows the bid
    // The new bid is above everything earlier in the bar, so it also becomes the high, while the
    // open stays as it was.
    EXPECT_EQ(changed.high, 1.2345);
    EXPECT_EQ(changed.open, history.open);
    // The low is compared with the connected line, not the history line, because the first
    // delivery may already have lowered it.
    EXPECT_EQ(changed.low, connected.low);

    // The end of standard input ends the program cleanly.
    cli.process.closeWriteChannel();
    // Closing standard input alone must end the program with status 0.
    EXPECT_EQ(cli.WaitForExit(), 0);
    // Holds only output not yet read by ReadLine, so closing input must print no further bar.
    EXPECT_EQ(cli.process.readAllStandardOutput().toStdString(), "");
}

TEST_F(KmxcliBars, FollowEndsAfterChangesOrAtSigterm)
{
    CliProcess counted;
    // --count 2 prints two history lines, and --changes 2 ends the program after two changed bars.
    counted.Start(Login(sim.historyPort) +
                  QStringList{"bars", "EURUSD", "1440", "--count", "2", "--follow", "--changes", "2"});
    ASSERT_FALSE(counted.ReadLine().empty());
    ASSERT_FALSE(counted.ReadLine().empty());
    ASSERT_FALSE(counted.ReadLine().empty()); // the first change: the stream's current prices
    // The second change: 1.0500 prints as 1.05, hence the shorter match below.
    ASSERT_EQ(sim.Control("price EURUSD 1.0500 1.0502"), "ok");
    EXPECT_NE(counted.ReadLine().find("\"Close\":1.05}"), std::string::npos);
    // The program must end on its own after the second change, though its input is still open.
    EXPECT_EQ(counted.WaitForExit(), 0); // standard input is still open

    CliProcess signalled;
    // Period 60 with --count 1: one history line, then the stream's first change.
    signalled.Start(Login(sim.historyPort) + QStringList{"bars", "EURUSD", "60", "--count", "1", "--follow"});
    ASSERT_FALSE(signalled.ReadLine().empty());
    ASSERT_FALSE(signalled.ReadLine().empty()); // following now
    ::kill(static_cast<pid_t>(signalled.process.processId()), SIGTERM);
    EXPECT_EQ(signalled.WaitForExit(), 0);
}

// The table's statuses: 2 for a usage error, 1 for a refusal, 3 when the history server cannot be
// reached.
TEST_F(KmxcliBars, ExitStatusOfFailures)
{
    struct Case
    {
        const char* name;
        QStringList command;
        // Port 1 for the unreachable case; every other case uses the simulator's history port.
        quint16 historyPort;
        int exitCode;
        // Any substring of standard error; the message must contain it.
        const char* err;
    };
    const Case cases[] = {
        {"period not in the list", {"bars", "EURUSD", "7"}, sim.historyPort, 2, "not a chart period: 7"},
        {"period not a number", {"bars", "EURUSD", "1h"}, sim.historyPort, 2, "not a chart period"},
        {"no period", {"bars", "EURUSD"}, sim.historyPort, 2, "bars needs SYMBOL PERIOD"},
        {"count of 0", {"bars", "EURUSD", "60", "--count", "0"}, sim.historyPort, 2, "bars needs"},
        {"changes without follow", {"bars", "EURUSD", "60", "--changes", "1"}, sim.historyPort, 2, "bars needs"},
        {"unknown option", {"bars", "EURUSD", "60", "--all"}, sim.historyPort, 2, "bars needs"},
        {"unknown symbol", {"bars", "NOSUCH", "60"}, sim.historyPort, 1, "no tradable product NOSUCH"},
        {"symbol the company may not trade", {"bars", "XAGUSD", "60"}, sim.historyPort, 1, "no tradable product"},
        {"history server unreachable", {"bars", "EURUSD", "60"}, 1, 3, "cannot reach the history server 127.0.0.1:1"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(Login(c.historyPort) + c.command);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
        // A failed run must print nothing on standard output.
        EXPECT_EQ(run.out, "") << c.name;
    }
}
