// The session controller against real kmxsim processes on loopback standing in for the dealer's
// server groups and lines: the line choice and its cache, the live account's fallback over the
// groups, the search that gives up, and the nine loading steps with the company's product filter.
// A line that "does not answer" is an address or port where nothing listens (127.0.0.3 is a
// loopback address no test binds), so every probe of it is refused at once.

#include "SimProcess.h"
#include "TestEventLoop.h"

#include "ProcessGuard.h"
#include "TAppDM.h"
#include "TReportData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

using namespace kmx;
using kmx::test::SimProcess;
using kmx::test::WaitUntil;

namespace {

// The loopback address the simulator is reached on. Tests also compare ClientConfig.KMX_Host with
// it to see which line was chosen.
constexpr const char* kLive = "127.0.0.1";
constexpr const char* kDeadAddress = "127.0.0.3";

// Creates one QCoreApplication for the whole test run, and only if none exists yet.
// QCoreApplication keeps using argc and argv after construction, so both are static.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "kmx_session_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
    }
}

class AppDMTest : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary folder, a simulator ticking every 50 ms, a port with
    // nothing on it and a TAppDM rooted in the folder. The simulator starts first so that
    // sim.tickPort and sim.tradePort are known when SetGroup writes the profile.
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(folder.isValid());
        QString error;
        ASSERT_TRUE(sim.Start({QStringLiteral("--tick-interval-ms"), QStringLiteral("50")}, &error))
            << error.toStdString();
        // Lets a test point a live host at a port where nothing answers, so the probe is refused
        // even though the address exists.
        deadPort = kmx::test::FreeLoopbackPort();
        app = std::make_unique<TAppDM>(folder.path().toStdString());
    }

    // Group `index` of the profile.
    void SetGroup(int index, const std::string& host, const std::string& hostB, int tradePort)
    {
        // Writes the host, second host and trade port into the fields of the chosen group and
        // gives every group the simulator's tick port. An index outside 1 to 5 changes nothing.
        // Each case uses the comma operator to chain its four assignments in one statement.
        TSoftDistribution& p = app->SoftDistribution;
        const int tickPort = sim.tickPort;
        switch (index) {
        case 1:
            p.TradeHost = host, p.TradeHostB = hostB, p.TradePort = tradePort, p.TickPort = tickPort;
            break;
        case 2:
            p.TradeHost2 = host, p.TradeHost2B = hostB, p.TradePort2 = tradePort, p.TickPort2 = tickPort;
            break;
        case 3:
            p.TradeHost3 = host, p.TradeHost3B = hostB, p.TradePort3 = tradePort, p.TickPort3 = tickPort;
            break;
        case 4:
            p.TradeHost4 = host, p.TradeHost4B = hostB, p.TradePort4 = tradePort, p.TickPort4 = tickPort;
            break;
        case 5:
            p.TradeHost5 = host, p.TradeHost5B = hostB, p.TradePort5 = tradePort, p.TickPort5 = tickPort;
            break;
        }
    }

    // Errors are compared with the language table's entry, with "?" as the fallback, so the tests
    // hold whatever text the table carries.
    std::string Message(int number) { return app->SysResources.GetMessageText(number, "?"); }

    QTemporaryDir folder;
    SimProcess sim;
    int deadPort = 0;
    // Held by unique_ptr so that a test can build a fresh TAppDM, reset it to run its destructor,
    // or replace it after writing the files it reads at construction.
    std::unique_ptr<TAppDM> app;
};

} // namespace

TEST_F(AppDMTest, LogsInOnTheLineThatAnswersCachesItAndLoadsTheAccount)
{
    // The user asks for the first line, which does not answer: the automatic choice takes the
    // second and keeps it.
    SetGroup(1, kDeadAddress, kLive, sim.tradePort);
    std::string error;
    int serverIndex = 0;
    int line = TAppDM::kLineFirst;
    ASSERT_TRUE(app->Login("800001", "demo", &error, serverIndex, line, TAppDM::kPracticeAccount)) << error;
    EXPECT_EQ(line, TAppDM::kLineSecond);
    EXPECT_EQ(app->CachedLine, TAppDM::kLineSecond);
    // serverIndex counts groups from 1. KMX_Host now holds the second host of group 1, the one
    // that answered.
    EXPECT_EQ(serverIndex, 1);
    EXPECT_EQ(app->Customer.bOnline, 1);
    EXPECT_EQ(app->ClientConfig.KMX_Host, kLive);

    std::vector<int> steps;
    int stepCount = 0;
    int done = 0;
    // The first callback gets each step number, the second runs once when loading succeeds, and
    // the third receives the step count.
    ASSERT_TRUE(app->LoadAccountData(
        &error, [&](TAppDM&, int step) { steps.push_back(step); }, [&](TAppDM&) { ++done; },
        [&](TAppDM&, int count) { stepCount = count; }))
        << error;
    EXPECT_EQ(stepCount, 9);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(app->RootCompany.CompId, "root");
    EXPECT_EQ(app->Customer.CompId, "demo");
    EXPECT_EQ(app->CustCompany.CompId, "demo");
    EXPECT_TRUE(app->BatchCloseAll);
    EXPECT_EQ(app->PendBillUseMrg, 0);

    // The demo company may not trade silver (CanTrade 0): gone. The reference pairs have no
    // company parameter at all: kept.
    EXPECT_EQ(app->Products.ProductBySymbol("XAGUSD"), nullptr);
    ASSERT_NE(app->Products.ProductBySymbol("EURUSD"), nullptr);
    // Scans every loaded product; one with no parameter for the demo company is enough to pass.
    bool keptWithoutParameter = false;
    for (int i = 0; i < app->Products.Count(); ++i) {
        TCompParamItem* param = nullptr;
        if (!app->CompParams.FindCompParam("demo", app->Products.Items(i)->Symbol, param)) {
            keptWithoutParameter = true;
        }
    }
    EXPECT_TRUE(keptWithoutParameter);

    // Quotes reach the products once the stream is connected and the observers registered.
    app->RegisterTickObservers();
    app->SetTickActive(true);
    // Prices are steered only once the tick client reports connected. The wait returns false
    // rather than hanging if it never does.
    ASSERT_TRUE(WaitUntil([&] { return app->TickContainer.Client().GetConnected(); }));
    // Control answers "ok" when it succeeds. The simulator is paused before the EURUSD price is
    // set, and the test then waits for Bid to equal the 1.23450 it set.
    ASSERT_EQ(sim.Control("pause"), "ok");
    ASSERT_EQ(sim.Control("price EURUSD 1.23450 1.23470"), "ok");
    EXPECT_TRUE(WaitUntil([&] { return app->Products.ProductBySymbol("EURUSD")->Bid == 1.2345; }));
    EXPECT_TRUE(app->RefreshAccount());
    // Stops the tick stream before the second log-in below and before the fixture is torn down.
    app->SetTickActive(false);

    // A second log-in reuses the cached line without probing: with the lines swapped it goes to
    // the second host, which now does not answer.
    SetGroup(1, kLive, kDeadAddress, sim.tradePort);
    // kLineAuto asks for the automatic choice, yet the kLineSecond still held in CachedLine
    // decides, so no probe runs.
    line = TAppDM::kLineAuto;
    EXPECT_FALSE(app->Login("800001", "demo", &error, serverIndex, line, TAppDM::kPracticeAccount));
    EXPECT_EQ(error, Message(10002));
}

TEST_F(AppDMTest, LiveAccountFallsBackToFurtherGroupsOnlyForAnUnknownAccountOrNoAnswer)
{
    struct Case
    {
        const char* name;
        int group2Port;
        int group3Port;
        const char* account;
        const char* password;
        bool ok;
        int serverIndex; // on success
        int message;     // on failure
    };
    // Group 1 and group 3 reach the same simulator. The first case expects serverIndex 3, which
    // shows that a live log-in does not use group 1 even though it answers.
    const int simPort = sim.tradePort;
    const Case cases[] = {
        {"group 2 unreachable, group 3 answers", deadPort, simPort, "900001", "demo", true, 3, 0},
        // Had it gone on to group 3, the last error would be that group's 10002.
        {"unknown account on group 2", simPort, deadPort, "700001", "demo", false, 0, 10002},
        {"wrong password on group 2 stops there", simPort, deadPort, "900001", "wrong", false, 0, 20005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TAppDM for each case keeps the line cached by one case from steering the next.
        app = std::make_unique<TAppDM>(folder.path().toStdString());
        SetGroup(1, kLive, kLive, simPort);
        SetGroup(2, kLive, kLive, c.group2Port);
        SetGroup(3, kLive, kLive, c.group3Port);
        std::string error;
        int serverIndex = 0;
        int line = TAppDM::kLineAuto;
        const bool ok = app->Login(c.account, c.password, &error, serverIndex, line, TAppDM::kLiveAccount);
        ASSERT_EQ(ok, c.ok) << error;
        if (ok) {
            EXPECT_EQ(serverIndex, c.serverIndex);
            EXPECT_EQ(line, TAppDM::kLineFirst); // identical hosts: the first, unprobed
        } else {
            // Failures are told apart only by their message: 10002 when no group answers, and the
            // server's 20005 for a wrong password.
            EXPECT_EQ(error, Message(c.message));
        }
    }
}

TEST_F(AppDMTest, SearchGivesUpAfterThreePassesWithoutAnswer)
{
    // Identical hosts count as answering without a probe, even when nothing listens there.
    int choice = 0;
    // With identical hosts, choice comes back as 1, the first host, without touching deadPort.
    // With different hosts both are probed, and since both refuse the call returns false.
    EXPECT_TRUE(app->ChooseFasterHost(kDeadAddress, kDeadAddress, choice, deadPort));
    EXPECT_EQ(choice, 1);
    EXPECT_FALSE(app->ChooseFasterHost(kLive, kDeadAddress, choice, deadPort));

    // Every group now refuses on both lines, because deadPort is used for kLive as well.
    for (int group = 1; group <= TAppDM::kServerGroups; ++group) {
        SetGroup(group, kLive, kDeadAddress, deadPort);
    }
    std::string error;
    int serverIndex = 0;
    int line = TAppDM::kLineAuto;
    EXPECT_FALSE(app->Login("800001", "demo", &error, serverIndex, line, TAppDM::kPracticeAccount));
    EXPECT_EQ(error, Message(10002));
    // After the failed search no line is held.
    EXPECT_EQ(app->CachedLine, 0);
}

TEST_F(AppDMTest, LoadingStopsWhenAStepFailsThreeTimes)
{
    SetGroup(1, kLive, kLive, sim.tradePort);
    std::string error;
    int serverIndex = 0;
    int line = TAppDM::kLineAuto;
    ASSERT_TRUE(app->Login("800001", "demo", &error, serverIndex, line, TAppDM::kPracticeAccount)) << error;

    // The simulator is stopped after log-in, and the test waits until ClientTrading sees the link
    // gone. Step 1 therefore meets a dead connection instead of racing the disconnect.
    sim.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !app->ClientTrading.GetConnected(); }));
    std::vector<int> steps;
    int done = 0;
    error.clear();
    EXPECT_FALSE(app->LoadAccountData(
        &error, [&](TAppDM&, int step) { steps.push_back(step); }, [&](TAppDM&) { ++done; }));
    // steps holds a single 1 although the step is tried three times: the step callback fires once
    // per step, not once per attempt. done is never called on failure.
    EXPECT_EQ(steps, std::vector<int>{1});
    EXPECT_EQ(done, 0);
    EXPECT_EQ(error, Message(10002));
}

TEST_F(AppDMTest, StartInstallsTheUpdaterAndTakesServersFromTheProfile)
{
    const std::string dir = folder.path().toStdString();
    // The fixture's TAppDM is destroyed first, so the instance built below is the one that reads
    // the profile, the updater files and the settings written here.
    app.reset();
    {
        TSoftDistribution profile;
        profile.TradeHost = kDeadAddress;
        profile.TradeHostB = kLive;
        profile.TradePort = sim.tradePort;
        profile.TickPort = sim.tickPort;
        profile.DataHost = "data.example";
        profile.DataHost2 = "data2.example";
        profile.DataPort = 4793;
        ASSERT_TRUE(profile.SaveToFile(dir + "/" + TAppDM::kProfileFile));
    }
    // An ASSERT_TRUE inside the lambda returns only from the lambda. A failed open still marks the
    // test failed, but the steps after it go on.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(QString::fromStdString(dir + "/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(TAppDM::kUpdaterProgram, "old");
    write(TAppDM::kUpdaterUpdate, "new");
    write(TClientConfig::kCntConfigFile, "[Client]\nDebug=1\n");

    // Construction alone swaps the updater and reads the profile and the settings; no other call
    // comes before the checks below.
    app = std::make_unique<TAppDM>(dir);
    auto read = [&](const char* name) {
        QFile file(QString::fromStdString(dir + "/" + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The update file's bytes replace the updater program, and the update file itself is kept.
    EXPECT_EQ(read(TAppDM::kUpdaterProgram), "new");
    EXPECT_EQ(read(TAppDM::kUpdaterUpdate), "new");
    EXPECT_TRUE(app->ClientDebug);
    // At start the first host of group 1 is taken without a probe, even though nothing answers
    // there.
    EXPECT_EQ(app->ClientConfig.KMX_Host, kDeadAddress);
    EXPECT_EQ(app->ClientConfig.Trade_Port, sim.tradePort);
    EXPECT_EQ(app->ClientConfig.TickCenter_Host, "data.example");

    // Registration connects on the line of group 1 that answers, and keeps it in the settings.
    std::string error;
    // Registration probes group 1 and takes the second host, which answers. The data server
    // switches to DataHost2 along with it.
    ASSERT_TRUE(app->ConnectForRegistration(&error)) << error;
    EXPECT_TRUE(app->ClientTrading.GetConnected());
    EXPECT_EQ(app->ClientConfig.KMX_Host, kLive);
    EXPECT_EQ(app->ClientConfig.TickCenter_Host, "data2.example");

    // With ClientDebug the language table is written back when the session ends.
    const std::string languageFile = app->SysResources.FileName;
    // The file name is read before the reset, because the destructor is what writes the language
    // table when ClientDebug is on.
    app.reset();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(languageFile)));

    // Without a profile or settings the built-in server stays.
    QTemporaryDir empty;
    TAppDM bare(empty.path().toStdString());
    EXPECT_EQ(bare.ClientConfig.KMX_Host, TClientConfig::kDefaultHost);
    EXPECT_EQ(bare.ClientConfig.Trade_Port, TClientConfig::kDefaultTradePort);
    EXPECT_FALSE(bare.ClientDebug);
}

TEST_F(AppDMTest, RunningUpdaterOfThisInstallationIsEndedBeforeItIsReplaced)
{
    const std::string dir = folder.path().toStdString();
    const QString program = QString::fromStdString(dir + "/" + TAppDM::kUpdaterProgram);
    // Copying /bin/sleep under the updater's name gives a program that keeps running for 30
    // seconds, so the constructor finds it running.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QFile update(QString::fromStdString(dir + "/" + TAppDM::kUpdaterUpdate));
    ASSERT_TRUE(update.open(QIODevice::WriteOnly));
    update.write("new");
    update.close();

    kmx::test::ProcessGuard updater;
    ASSERT_TRUE(updater.Start(program, {QStringLiteral("30")}));
    TAppDM started(dir);
    // Waits up to 2000 for the process to end. The constructor must stop it before copying the new
    // bytes over the program file.
    EXPECT_TRUE(WaitUntil([&] { return !updater.Running(); }, 2000));
    QFile replaced(program);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), "new");
}

TEST_F(AppDMTest, ReportDatasetsShowDisplayNamesAndLots)
{
    SetGroup(1, kLive, kLive, sim.tradePort);
    std::string error;
    int serverIndex = 0;
    int line = TAppDM::kLineAuto;
    ASSERT_TRUE(app->Login("800001", "demo", &error, serverIndex, line, TAppDM::kPracticeAccount)) << error;
    ASSERT_TRUE(app->LoadAccountData(&error)) << error;
    TProductItem* eurusd = app->Products.ProductBySymbol("EURUSD");
    ASSERT_NE(eurusd, nullptr);

    // Two lots bought at market; the position arrives by push.
    TCustBillItem order;
    // A two-lot market order of 100000 units per lot, Amount 200000. Posting does not wait, so the
    // test waits for the position to come back by push.
    order.CustId = "800001";
    order.Symbol = "EURUSD";
    order.itype = 1;
    order.stype = "MO";
    order.Qty = 2;
    order.UnitSize = 100000;
    order.Amount = 200000;
    order.OpenPrice = eurusd->Ask;
    order.Leverage = app->Customer.Leverage;
    order.State = 1;
    ASSERT_TRUE(app->ClientTrading.PostNewOrder(order, &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return app->CustBills.Count() == 1; }));

    TReportData report(*app);
    // The account report fills six datasets. The test inspects two of them, then every field name
    // of all six.
    ASSERT_TRUE(report.BuildAccountReport(0, 1e6, &error)) << error;
    EXPECT_EQ(report.DataSetNames().size(), 6u);
    TDataSet* bills = report.DataSet("DBCustBills");
    ASSERT_NE(bills, nullptr);
    ASSERT_EQ(bills->RecordCount(), 1);
    bills->First();
    // The Symbol column shows the product's sName, not its code, and TradeNum holds Qty, the 2
    // lots.
    EXPECT_EQ(bills->Field("Symbol").toByteArray().toStdString(), eurusd->sName);
    EXPECT_DOUBLE_EQ(bills->Field("TradeNum").toDouble(), 2.0);
    TDataSet* customer = report.DataSet("DBCustomer");
    ASSERT_NE(customer, nullptr);
    customer->First();
    EXPECT_EQ(customer->Field("CustId").toByteArray(), "800001");
    // No dataset may carry a field whose name contains "password" in any case.
    for (const auto& name : report.DataSetNames()) {
        for (const TDataSet::FieldDef& field : report.DataSet(name)->Fields()) {
            EXPECT_FALSE(field.name.contains("password", Qt::CaseInsensitive)) << name.toStdString();
        }
    }

    // A second build replaces the datasets: there are now four, with DBFundList present and
    // DBCustBills gone.
    ASSERT_TRUE(report.BuildTradeReport(0, 1e6, &error)) << error;
    EXPECT_EQ(report.DataSetNames().size(), 4u);
    EXPECT_NE(report.DataSet("DBFundList"), nullptr);
    EXPECT_EQ(report.DataSet("DBCustBills"), nullptr);
}
