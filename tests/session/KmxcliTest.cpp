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
    if (!process.waitForStarted(5000)) {
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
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
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(sim.Start({QStringLiteral("--tick-interval-ms"), QStringLiteral("50")}, &error))
            << error.toStdString();
        ASSERT_TRUE(folder.isValid());
    }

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
    EXPECT_EQ(std::count(account.out.begin(), account.out.end(), '\n'), 1);

    // The password may come from standard input instead.
    const CliRun products = RunCli(login + QStringList{QStringLiteral("--password-stdin"), QStringLiteral("products")},
                                   QString(), "demo\n");
    ASSERT_EQ(products.exitCode, 0) << products.err;
    EXPECT_NE(products.out.find("\"Symbol\":\"EURUSD\""), std::string::npos);
    EXPECT_NE(products.out.find("\"sName\":\"欧元美元\""), std::string::npos); // GBK became UTF-8
    EXPECT_EQ(products.out.find("XAGUSD"), std::string::npos);                 // the company may not trade it
    EXPECT_GT(std::count(products.out.begin(), products.out.end(), '\n'), 3);
}

TEST_F(Kmxcli, QuotesListsProbeAndHistory)
{
    const QStringList login = Server(sim.tradePort) + QStringList{"--account", "800001"};

    const CliRun quotes = RunCli(login + QStringList{"quotes", "--count", "3", "--symbol", "eurusd"}, "demo");
    ASSERT_EQ(quotes.exitCode, 0) << quotes.err;
    EXPECT_EQ(std::count(quotes.out.begin(), quotes.out.end(), '\n'), 3) << quotes.out;
    EXPECT_EQ(quotes.out.rfind("{\"symbol\":\"EURUSD\",\"bid\":", 0), 0u) << quotes.out;
    EXPECT_NE(quotes.out.find("\"direction\":"), std::string::npos);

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
    EXPECT_EQ(probe.out.find("\"millis\":null"), std::string::npos);
}

TEST_F(Kmxcli, RegistersAPracticeAccountThatCanLogIn)
{
    const QStringList fields = {
        "--name", "张三",  "--idcard",    "11010119900307123x", "--area",      "Beijing", "--address",
        "Road 1", "--tel", "010-1234567", "--mobile",           "13800000000", "--email", "a@example.com"};
    const CliRun registered = RunCli(Server(sim.tradePort) + QStringList{"register"} + fields, QString());
    ASSERT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_NE(registered.out.find("\"FirstName\":\"张三\""), std::string::npos) << registered.out;
    const std::string key = "\"CustId\":\"";
    const size_t at = registered.out.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string custId =
        registered.out.substr(at + key.size(), registered.out.find('"', at + key.size()) - at - key.size());
    ASSERT_FALSE(custId.empty());

    // The new number is also the first password.
    const QString id = QString::fromStdString(custId);
    const CliRun account = RunCli(Server(sim.tradePort) + QStringList{"--account", id, "account"}, id);
    EXPECT_EQ(account.exitCode, 0) << account.err;
    EXPECT_NE(account.out.find("\"Balance\":100000"), std::string::npos) << account.out;
}

TEST_F(Kmxcli, BuysAtMarketAndChecksTheStopLoss)
{
    const QStringList login = Server(sim.tradePort) + QStringList{"--account", "800001"};
    const CliRun bought = RunCli(login + QStringList{"buy", "eurusd", "2"}, "demo");
    ASSERT_EQ(bought.exitCode, 0) << bought.err;
    EXPECT_NE(bought.out.find("\"ResultCode\":5001"), std::string::npos) << bought.out;

    const CliRun positions = RunCli(login + QStringList{"positions"}, "demo");
    ASSERT_EQ(positions.exitCode, 0) << positions.err;
    EXPECT_NE(positions.out.find("\"Amount\":200000"), std::string::npos) << positions.out;
    EXPECT_EQ(std::count(positions.out.begin(), positions.out.end(), '\n'), 1);

    // A sell's stop-loss below the price is refused before anything is sent; so is silver, which
    // the company may not trade.
    const CliRun badStop = RunCli(login + QStringList{"sell", "EURUSD", "1", "--stop", "1.0"}, "demo");
    EXPECT_EQ(badStop.exitCode, 1);
    EXPECT_NE(badStop.err.find("stop-loss must be at or above"), std::string::npos) << badStop.err;
    EXPECT_EQ(RunCli(login + QStringList{"buy", "XAGUSD", "1"}, "demo").exitCode, 1);
    const CliRun after = RunCli(login + QStringList{"positions"}, "demo");
    EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'), 1) << after.out;

    // Closing: part of it, more than is open (refused), then the rest.
    const size_t key = bought.out.find("\"BillId\":\"") + 10;
    const QString billId = QString::fromStdString(bought.out.substr(key, bought.out.find('"', key) - key));
    EXPECT_EQ(RunCli(login + QStringList{"close", billId, "1"}, "demo").exitCode, 0);
    const CliRun tooMuch = RunCli(login + QStringList{"close", billId, "5"}, "demo");
    EXPECT_EQ(tooMuch.exitCode, 1);
    EXPECT_NE(tooMuch.err.find("only 1 lots open"), std::string::npos) << tooMuch.err;
    EXPECT_EQ(RunCli(login + QStringList{"close", billId}, "demo").exitCode, 0);
    EXPECT_EQ(RunCli(login + QStringList{"positions"}, "demo").out, "");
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
    const Case cases[] = {
        {"wrong password", Server(sim.tradePort) + account, QStringLiteral("wrong"), 1, "密码错误"},
        {"no server", Server(1) + account, QStringLiteral("demo"), 3, ""},
        {"unknown command", Server(sim.tradePort) + QStringList{"--account", "800001", "fly"}, "demo", 2, "usage"},
        {"no account", Server(sim.tradePort) + QStringList{"account"}, "demo", 2, "--account"},
        {"no password", Server(sim.tradePort) + account, QString(), 2, "KMX_PASSWORD"},
        {"bad history range", Server(sim.tradePort) + QStringList{"--account", "800001", "history", "--from", "x"},
         "demo", 2, "history"},
        {"probe without a server", Server(1) + QStringList{"probe"}, QString(), 3, ""},
        {"identity card with Y",
         Server(sim.tradePort) + QStringList{"register", "--name", "n", "--idcard", "11010119900307123Y", "--area", "a",
                                             "--address", "a", "--tel", "1234567", "--mobile", "1234567", "--email",
                                             "e"},
         QString(), 2, "--idcard"},
    };
    for (const Case& c : cases) {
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
