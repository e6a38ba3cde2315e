// kmxcli, the console terminal, end to end against a running kmxsim: its commands, where the
// password comes from, and its exit statuses.

#include "SimProcess.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>

using kmx::test::SimProcess;

namespace {

struct CliRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A null password leaves KMX_PASSWORD unset, since any inherited value is removed first; a
// non-null one, even empty, is set.
CliRun RunCli(const QStringList& arguments, const QString& password, const QByteArray& input = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KMX_PASSWORD"));
    if (!password.isNull()) {
        environment.insert(QStringLiteral("KMX_PASSWORD"), password);
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KMX_CLI_PROGRAM), arguments);
    CliRun run;
    // If the program does not start, the run keeps exit code -1 and empty output.
    if (!process.waitForStarted(5000)) {
        return run;
    }
    // The input is written and standard input closed before the wait, so a program reading its
    // password from input gets it followed by end of file.
    process.write(input);
    process.closeWriteChannel();
    // On a timeout the program is killed and the run reports -1 with no output.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(2000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

class Kmxcli : public ::testing::Test
{
protected:
    // The simulator ticks every 50 ms and keeps moving unless a test pauses it.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(sim.Start({QStringLiteral("--tick-interval-ms"), QStringLiteral("50")}, &error))
            << error.toStdString();
        ASSERT_TRUE(folder.isValid());
    }

    // No account is added here; tests append --account where they need one, and port 1 stands for
    // a server that is absent.
    QStringList Server(quint16 tradePort) const
    {
        return {QStringLiteral("--dir"),        folder.path(),
                QStringLiteral("--host"),       QStringLiteral("127.0.0.1"),
                QStringLiteral("--trade-port"), QString::number(tradePort),
                QStringLiteral("--tick-port"),  QString::number(sim.tickPort)};
    }

    SimProcess sim;
    QTemporaryDir folder;
};

} // namespace

TEST_F(Kmxcli, PrintsTheAccountAndTheProducts)
{
    const QStringList login =
        Server(sim.tradePort) + QStringList{QStringLiteral("--account"), QStringLiteral("800001")};

    const CliRun account = RunCli(login + QStringList{QStringLiteral("account")}, QStringLiteral("demo"));
    ASSERT_EQ(account.exitCode, 0) << account.err;
    EXPECT_NE(account.out.find("\"CustId\":\"800001\""), std::string::npos) << account.out;
    EXPECT_NE(account.out.find("\"CompId\":\"demo\""), std::string::npos);
    EXPECT_NE(account.out.find("\"riskRatio\":"), std::string::npos);
    EXPECT_EQ(account.out.find("password"), std::string::npos); // the digest is never printed
    // The account is printed as exactly one line.
    EXPECT_EQ(std::count(account.out.begin(), account.out.end(), '\n'), 1);

    // The password may come from standard input instead.
    const CliRun products = RunCli(login + QStringList{QStringLiteral("--password-stdin"), QStringLiteral("products")},
                                   QString(), "demo\n");
    ASSERT_EQ(products.exitCode, 0) << products.err;
    EXPECT_NE(products.out.find("\"Symbol\":\"EURUSD\""), std::string::npos);
    EXPECT_NE(products.out.find("\"sName\":\"欧元美元\""), std::string::npos); // GBK became UTF-8
    EXPECT_EQ(products.out.find("XAGUSD"), std::string::npos);                 // the company may not trade it
    // More than three products, one per line.
    EXPECT_GT(std::count(products.out.begin(), products.out.end(), '\n'), 3);
}

TEST_F(Kmxcli, QuotesListsProbeAndHistory)
{
    const QStringList login = Server(sim.tradePort) + QStringList{"--account", "800001"};

    // --count 3 ends after three quotes; the lowercase symbol must still print as EURUSD.
    const CliRun quotes = RunCli(login + QStringList{"quotes", "--count", "3", "--symbol", "eurusd"}, "demo");
    ASSERT_EQ(quotes.exitCode, 0) << quotes.err;
    EXPECT_EQ(std::count(quotes.out.begin(), quotes.out.end(), '\n'), 3) << quotes.out;
    // rfind at position 0 checks that the output starts with an EURUSD quote.
    EXPECT_EQ(quotes.out.rfind("{\"symbol\":\"EURUSD\",\"bid\":", 0), 0u) << quotes.out;
    EXPECT_NE(quotes.out.find("\"direction\":"), std::string::npos);

    // Both lists may be empty, so only the exit status is checked.
    for (const char* list : {"positions", "orders"}) {
        const CliRun run = RunCli(login + QStringList{list}, "demo");
        EXPECT_EQ(run.exitCode, 0) << list << run.err;
    }
    const CliRun history =
        RunCli(login + QStringList{"history", "--from", "2020-01-01T00:00:00", "--to", "2030-01-01T00:00:00"}, "demo");
    EXPECT_EQ(history.exitCode, 0) << history.err;

    // Probing needs no account; both lines of the explicit server are timed.
    const CliRun probe = RunCli(Server(sim.tradePort) + QStringList{"probe"}, QString());
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NE(probe.out.find("\"line\":2"), std::string::npos) << probe.out;
    // No null timing means every line answered.
    EXPECT_EQ(probe.out.find("\"millis\":null"), std::string::npos);
}

TEST_F(Kmxcli, RegistersAPracticeAccountThatCanLogIn)
{
    // The identity number ends in a lowercase x, which is accepted; the last failure case shows an
    // uppercase Y is refused.
    const QStringList fields = {
        "--name", "张三",  "--idcard",    "11010119900307123x", "--area",      "Beijing", "--address",
        "Road 1", "--tel", "010-1234567", "--mobile",           "13800000000", "--email", "a@example.com"};
    const CliRun registered = RunCli(Server(sim.tradePort) + QStringList{"register"} + fields, QString());
    ASSERT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_NE(registered.out.find("\"FirstName\":\"张三\""), std::string::npos) << registered.out;
    const std::string key = "\"CustId\":\"";
    const size_t at = registered.out.find(key);
    ASSERT_NE(at, std::string::npos);
    // The text between the quotes after "CustId":", the number the new account got.
    const std::string custId =
        registered.out.substr(at + key.size(), registered.out.find('"', at + key.size()) - at - key.size());
    ASSERT_FALSE(custId.empty());

    // The new number is also the first password.
    const QString id = QString::fromStdString(custId);
    // The account number doubles as the password here.
    const CliRun account = RunCli(Server(sim.tradePort) + QStringList{"--account", id, "account"}, id);
    EXPECT_EQ(account.exitCode, 0) << account.err;
    EXPECT_NE(account.out.find("\"Balance\":100000"), std::string::npos) << account.out;
}

TEST_F(Kmxcli, BuysAtMarketAndChecksTheStopLoss)
{
    const QStringList login = Server(sim.tradePort) + QStringList{"--account", "800001"};
    const CliRun bought = RunCli(login + QStringList{"buy", "eurusd", "2"}, "demo");
    ASSERT_EQ(bought.exitCode, 0) << bought.err;
    // ResultCode 5001 is the result the simulator reports for an accepted trade here.
    EXPECT_NE(bought.out.find("\"ResultCode\":5001"), std::string::npos) << bought.out;

    const CliRun positions = RunCli(login + QStringList{"positions"}, "demo");
    ASSERT_EQ(positions.exitCode, 0) << positions.err;
    // Two lots show as an amount of 200000.
    EXPECT_NE(positions.out.find("\"Amount\":200000"), std::string::npos) << positions.out;
    EXPECT_EQ(std::count(positions.out.begin(), positions.out.end(), '\n'), 1);

    // A sell's stop-loss below the price is refused before anything is sent; so is silver, which
    // the company may not trade.
    const CliRun badStop = RunCli(login + QStringList{"sell", "EURUSD", "1", "--stop", "1.0"}, "demo");
    EXPECT_EQ(badStop.exitCode, 1);
    EXPECT_NE(badStop.err.find("stop-loss must be at or above"), std::string::npos) << badStop.err;
    // Refused with status 1, like the bad stop above.
    EXPECT_EQ(RunCli(login + QStringList{"buy", "XAGUSD", "1"}, "demo").exitCode, 1);
    const CliRun after = RunCli(login + QStringList{"positions"}, "demo");
    // Still one line, so neither refused order opened anything.
    EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'), 1) << after.out;

    // Closing: part of it, more than is open (refused), then the rest.
    const size_t key = bought.out.find("\"BillId\":\"") + 10;
    const QString billId = QString::fromStdString(bought.out.substr(key, bought.out.find('"', key) - key));
    // Closes 1 of the 2 lots, leaving 1 open.
    EXPECT_EQ(RunCli(login + QStringList{"close", billId, "1"}, "demo").exitCode, 0);
    const CliRun tooMuch = RunCli(login + QStringList{"close", billId, "5"}, "demo");
    EXPECT_EQ(tooMuch.exitCode, 1);
    EXPECT_NE(tooMuch.err.find("only 1 lots open"), std::string::npos) << tooMuch.err;
    // Without a lot count, close takes what is left.
    EXPECT_EQ(RunCli(login + QStringList{"close", billId}, "demo").exitCode, 0);
    EXPECT_EQ(RunCli(login + QStringList{"positions"}, "demo").out, "");
}

// The number of the bill in a trade result line.
QString BillIdOf(const std::string& out)
{
    const size_t key = out.find("\"BillId\":\"") + 10;
    return QString::fromStdString(out.substr(key, out.find('"', key) - key));
}

TEST_F(Kmxcli, PlacesChangesAndCancelsAPendingOrderAndMovesAPositionsStop)
{
    // Pausing keeps bid 1.1000 and ask 1.1002 fixed, so the limits below are exact.
    ASSERT_EQ(sim.Control("pause"), "ok");
    ASSERT_EQ(sim.Control("price EURUSD 1.1000 1.1002"), "ok");
    const QStringList login = Server(sim.tradePort) + QStringList{"--account", "800001"};

    // A buy limit entry must lie 10 points below Ask.
    const CliRun tooClose = RunCli(login + QStringList{"pending", "buy", "EURUSD", "1", "1.0995"}, "demo");
    EXPECT_EQ(tooClose.exitCode, 1);
    EXPECT_NE(tooClose.err.find("limit entry price must be at or below 1.0992"), std::string::npos) << tooClose.err;
    const CliRun placed =
        RunCli(login + QStringList{"pending", "buy", "EURUSD", "1", "1.0900", "--stop", "1.0850"}, "demo");
    ASSERT_EQ(placed.exitCode, 0) << placed.err;
    EXPECT_NE(placed.out.find("\"ResultCode\":5001"), std::string::npos) << placed.out;
    const QString orderId = BillIdOf(placed.out);
    const CliRun orders = RunCli(login + QStringList{"orders"}, "demo");
    EXPECT_NE(orders.out.find("\"stype\":\"EL\""), std::string::npos) << orders.out;
    EXPECT_NE(orders.out.find("\"OpenPrice\":1.09,"), std::string::npos) << orders.out;

    // A pending order's take-profit is measured from its price, not from the quote.
    const CliRun nearLimit = RunCli(login + QStringList{"modify", orderId, "--limit", "1.0905"}, "demo");
    EXPECT_EQ(nearLimit.exitCode, 1);
    EXPECT_NE(nearLimit.err.find("take-profit must be at or above 1.091"), std::string::npos) << nearLimit.err;
    const CliRun modified = RunCli(login + QStringList{"modify", orderId, "--limit", "1.0950"}, "demo");
    ASSERT_EQ(modified.exitCode, 0) << modified.err;
    const CliRun changed = RunCli(login + QStringList{"orders"}, "demo");
    // Changing only the take-profit keeps the earlier stop of 1.085.
    EXPECT_NE(changed.out.find("\"Stop\":1.085,"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("\"Limit\":1.095,"), std::string::npos) << changed.out;
    // A stop equal to the current one exits 0 without sending, and says so on standard error.
    const CliRun same = RunCli(login + QStringList{"modify", orderId, "--stop", "1.0850"}, "demo");
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_NE(same.err.find("nothing sent"), std::string::npos) << same.err;

    EXPECT_EQ(RunCli(login + QStringList{"cancel", orderId}, "demo").exitCode, 0);
    EXPECT_EQ(RunCli(login + QStringList{"orders"}, "demo").out, "");
    // A second cancel of the same order is refused with status 1.
    const CliRun again = RunCli(login + QStringList{"cancel", orderId}, "demo");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("no pending order"), std::string::npos) << again.err;

    // An open position's stop-loss is measured from the quote that would close it (Bid).
    const CliRun bought = RunCli(login + QStringList{"buy", "EURUSD", "1"}, "demo");
    ASSERT_EQ(bought.exitCode, 0) << bought.err;
    const QString positionId = BillIdOf(bought.out);
    const CliRun nearStop = RunCli(login + QStringList{"modify", positionId, "--stop", "1.0995"}, "demo");
    EXPECT_EQ(nearStop.exitCode, 1);
    EXPECT_NE(nearStop.err.find("stop-loss must be at or below 1.099"), std::string::npos) << nearStop.err;
    EXPECT_EQ(RunCli(login + QStringList{"modify", positionId, "--stop", "1.0980"}, "demo").exitCode, 0);
    EXPECT_NE(RunCli(login + QStringList{"positions"}, "demo").out.find("\"Stop\":1.098,"), std::string::npos);
}

TEST_F(Kmxcli, ExitStatusTellsRefusalNoServerAndUsage)
{
    const QStringList account = {QStringLiteral("--account"), QStringLiteral("800001"), QStringLiteral("account")};
    struct Case
    {
        const char* name;
        QStringList arguments;
        QString password;
        int exitCode;
        const char* err;
    };
    // An empty err string always matches, so those cases check only the exit status; port 1 stands
    // for a server that cannot be reached.
    const Case cases[] = {
        {"wrong password", Server(sim.tradePort) + account, QStringLiteral("wrong"), 1, "密码错误"},
        {"no server", Server(1) + account, QStringLiteral("demo"), 3, ""},
        {"unknown command", Server(sim.tradePort) + QStringList{"--account", "800001", "fly"}, "demo", 2, "usage"},
        {"no account", Server(sim.tradePort) + QStringList{"account"}, "demo", 2, "--account"},
        {"no password", Server(sim.tradePort) + account, QString(), 2, "KMX_PASSWORD"},
        {"bad history range", Server(sim.tradePort) + QStringList{"--account", "800001", "history", "--from", "x"},
         "demo", 2, "history"},
        {"pending without a price",
         Server(sim.tradePort) + QStringList{"--account", "800001", "pending", "buy", "EURUSD", "1"}, "demo", 2,
         "pending needs"},
        {"modify with another option",
         Server(sim.tradePort) + QStringList{"--account", "800001", "modify", "1", "--lots", "2"}, "demo", 2,
         "modify needs"},
        {"probe without a server", Server(1) + QStringList{"probe"}, QString(), 3, ""},
        {"identity card with Y",
         Server(sim.tradePort) + QStringList{"register", "--name", "n", "--idcard", "11010119900307123Y", "--area", "a",
                                             "--address", "a", "--tel", "1234567", "--mobile", "1234567", "--email",
                                             "e"},
         QString(), 2, "--idcard"},
    };
    for (const Case& c : cases) {
        // Every failure below then names the case it came from.
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.arguments, c.password);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // Only the probe prints its (failed) lines; a refused run prints nothing.
        if (c.arguments.last() == "probe") {
            EXPECT_NE(run.out.find("\"millis\":null"), std::string::npos) << run.out;
        } else {
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
    }
}
