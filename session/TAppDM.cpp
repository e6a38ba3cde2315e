/*
 * Holds the session's shared data objects and wires them together: the constructor links the
 * trading channel and the bill collections, installs a pending updater and loads the settings from
 * the profile and the config file. Login chooses a server group and a host line by timing probe
 * requests, then logs in. LoadAccountData follows a successful login and fills the parameters,
 * companies, customer, products and bills in a fixed order. SetTickActive and
 * RegisterTickObservers start the quote stream and route its quotes to the products and bill
 * collections.
 */
#include "TAppDM.h"

#include "DebugLog.h"
#include "GbkText.h"
#include "PasswordDigest.h"
#include "SimpleIniSetup.h"
#include "TIPClientTrading.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <strings.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace kmx {

namespace {

constexpr const char* kNetworkErrorText = "网络连接无效或操作超时"; // UTF-8
constexpr const char* kUnknownErrorText = "未知的错误.";            // UTF-8
constexpr const char* kClientSection = "Client";
constexpr const char* kClientDebugKey = "Debug";
constexpr const char* kRootCompany = "root";
constexpr int kBillsOpen = 1;
constexpr int kBillsPending = 2;
// Group 5's first host must be longer than this to count as configured.
constexpr size_t kGroup5MinHostLength = 4;

// An empty folder becomes the application path, and trailing slashes are stripped while a lone "/"
// is kept: "/opt/app//" gives "/opt/app".
std::string FolderOrAppPath(std::string folder)
{
    if (folder.empty()) {
        folder = GetAppPath();
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string InFolder(const std::string& folder, const char* name)
{
    // Joins with one slash; folder is expected without a trailing one, which FolderOrAppPath
    // ensures for ProgramFolder.
    return folder + "/" + name;
}

// The index in the login screen's language list of the settings' language (a language name or
// the list's GBK display name); Simplified for anything else.
int LanguageIndex(const std::string& languageName)
{
    constexpr int count = int(std::size(TSYSResources::kLanguageNames));
    for (int i = 0; i < count; ++i) {
        // Either the plain language name, compared case-insensitively, or the GBK form of the
        // display name counts as a match.
        if (strcasecmp(languageName.c_str(), TSYSResources::kLanguageNames[i]) == 0 ||
            languageName == Utf8ToGbk(TSYSResources::kLanguageDisplayNames[i])) {
            return i;
        }
    }
    return 1;
}

// A channel for one probe: compressed, a short timeout and the proxy of the settings.
std::unique_ptr<TIPClientTrading> ProbeChannel(const TClientConfig& config)
{
    // Each probe gets its own channel, so timing a host never touches the session's trading
    // connection.
    auto channel = std::make_unique<TIPClientTrading>();
    channel->Compress = true;
    channel->Timeout = TAppDM::kProbeTimeoutMs;
    channel->FirewallType = config.ProxyIs;
    channel->FirewallHost = QString::fromStdString(config.ProxyHost);
    channel->FirewallPort = config.ProxyPort;
    channel->FirewallUser = GbkToQString(config.ProxyUser);
    channel->FirewallPassword = GbkToQString(config.ProxyPassword);
    return channel;
}

// Whether the process still runs; a zombie has ended already, only its parent has not seen it yet.
bool ProcessRuns(pid_t pid)
{
    // Signal 0 only checks that the process exists and may be signalled.
    if (::kill(pid, 0) != 0) {
        return false;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The state letter is the second character after the last ')', searched from the end because
    // the command name itself may contain ')': in "812 (upd) Z 1" it is Z. A line without ')', or
    // one too short, counts as running.
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 || nameEnd + 2 >= line.size() || line[nameEnd + 2] != 'Z';
}

// Ends a running process of the current user whose executable is programFile (also when the file
// has been replaced meanwhile): SIGTERM, up to 5 s, then SIGKILL. Only this installation's updater
// is meant; an updater of another installation keeps running. True when one was found.
bool StopInstalledProgram(const std::string& programFile)
{
    constexpr int kEndWaitMs = 5000;
    constexpr int kPollMs = 50;
    // Resolving symlinks makes the path comparable with the /proc exe links; a missing file gives
    // an empty path, and then nothing is stopped.
    const std::string target = QFileInfo(QString::fromStdString(programFile)).canonicalFilePath().toStdString();
    if (target.empty()) {
        return false;
    }
    // The kernel appends this suffix to the exe link when the running file was deleted or
    // replaced.
    const std::string replaced = target + " (deleted)";
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        // Entries that are not numbers are not processes; the own process is skipped.
        if (!numeric || pid == getpid()) {
            continue;
        }
        std::error_code error;
        const std::string exe = std::filesystem::read_symlink("/proc/" + entry.toStdString() + "/exe", error).string();
        // Links that cannot be read, such as another user's process or one that ended meanwhile,
        // are skipped.
        if (error || (exe != target && exe != replaced)) {
            continue;
        }
        WriteLogFmt("TAppDM: ending the running updater (process %d)", int(pid));
        ::kill(pid, SIGTERM);
        QElapsedTimer waited;
        waited.start();
        // Polls every 50 ms, so a process that ends early stops the wait at once.
        while (ProcessRuns(pid) && waited.elapsed() < kEndWaitMs) {
            QThread::msleep(kPollMs);
        }
        if (ProcessRuns(pid)) {
            ::kill(pid, SIGKILL);
        }
        // Only the first matching process is stopped.
        return true;
    }
    return false;
}

} // namespace

// ProgramFolder is normalised first in the initialiser list, because the profile, the updater and
// the settings below all build their paths from it.
TAppDM::TAppDM(std::string programFolder, bool debugMode)
    : ProgramFolder(FolderOrAppPath(std::move(programFolder))), DebugMode(debugMode),
      CustBills(TCustBills::kOpenPositions, &Products, &SysParams),
      CustPendBills(TCustBills::kPendingOrders, &Products, &SysParams), CustBillSumms(&Products, &CustBills)
{
    std::string error;
    // A missing or unreadable profile is only logged; LoadSettings then works with whatever the
    // profile holds.
    if (!SoftDistribution.LoadFromFile(InFolder(ProgramFolder, kProfileFile), &error)) {
        WriteLogFmt("TAppDM: %s: %s", kProfileFile, error.c_str());
    }
    // Runs before the settings are read and before any connection is made.
    InstallUpdaterUpdate();

    Customer.CustBills = &CustBills;
    Customer.CustPendBills = &CustPendBills;
    Products.CompParams = &CompParams;

    // ClientTrading is handed pointers to the session's own objects rather than copies, so it and
    // the rest of the session work on the same data.
    ClientTrading.ClientConfig = &ClientConfig;
    ClientTrading.SysResources = &SysResources;
    ClientTrading.Customer = &Customer;
    ClientTrading.SysParams = &SysParams;
    ClientTrading.CustCompany = &CustCompany;
    ClientTrading.CompParams = &CompParams;
    ClientTrading.Products = &Products;
    ClientTrading.CustBills = &CustBills;
    ClientTrading.CustPendBills = &CustPendBills;
    ClientTrading.CustBillSumms = &CustBillSumms;
    ClientTrading.CustHistorys = &CustHistorys;
    ClientTrading.Mails = &Mails;
    ClientTrading.TickContainer = &TickContainer;
    ClientTrading.Timeout = kTradingTimeoutMs;

    LoadSettings();
}

TAppDM::~TAppDM()
{
    // The language table is written back only when the cnt config turned client debugging on.
    if (ClientDebug) {
        std::string error;
        if (!SysResources.SaveToFile(&error)) {
            WriteLogFmt("TAppDM: the language table was not written: %s", error.c_str());
        }
    }
    TickContainer.SetActive(false);
    ClientTrading.SetActive(false);
}

void TAppDM::InstallUpdaterUpdate()
{
    const QString update = QString::fromStdString(InFolder(ProgramFolder, kUpdaterUpdate));
    const QString program = QString::fromStdString(InFolder(ProgramFolder, kUpdaterProgram));
    // The update file is not removed here, so every start that finds it repeats the replacement.
    if (!QFileInfo::exists(update)) {
        return;
    }
    // An updater still running from the old file is ended first, so that its file can be removed.
    if (QFileInfo::exists(program)) {
        if (StopInstalledProgram(program.toStdString())) {
            // Give the system a moment to let go of the ended program's file.
            QThread::msleep(kUpdaterPauseMs);
        }
        // QFile::copy does not overwrite, so when the removal fails the copy below fails too, and
        // both failures are logged.
        if (!QFile::remove(program)) {
            WriteLogFmt("TAppDM: %s could not be removed", kUpdaterProgram);
        }
    }
    // QFile::copy keeps the permissions, so the new updater stays executable.
    if (!QFile::copy(update, program)) {
        WriteLogFmt("TAppDM: %s could not be copied to %s", kUpdaterUpdate, kUpdaterProgram);
    }
}

void TAppDM::LoadSettings()
{
    ClientConfig.ProgramFolder = ProgramFolder;
    ClientConfig.DebugMode = DebugMode;
    ClientConfig.Load();
    // In debug mode the hosts and ports from the config file are used as they are; otherwise the
    // profile's servers replace them.
    if (!DebugMode) {
        ClientConfig.KMX_Host = SoftDistribution.TradeHost;
        ClientConfig.Trade_Port = SoftDistribution.TradePort;
        ClientConfig.Tick_Port = SoftDistribution.TickPort;
        ClientConfig.TickCenter_Host = SoftDistribution.DataHost;
        ClientConfig.TickCenter_Port = SoftDistribution.DataPort;
        // Without a profile the built-in defaults stay in place.
        ClientConfig.ApplyDefaults();
    }

    // Done after the config is loaded, because the language name comes from it.
    SysResources.SelectLanguage(ProgramFolder, LanguageIndex(ClientConfig.LanguageName));

    // Reset first, so a missing or unreadable cnt config leaves debugging off.
    ClientDebug = false;
    const std::string cntConfig = ClientConfig.CntConfigFileName();
    if (QFileInfo::exists(QString::fromStdString(cntConfig))) {
        CSimpleIniA ini;
        if (ini.LoadFile(cntConfig.c_str()) >= 0) {
            ClientDebug = ini.GetBoolValue(kClientSection, kClientDebugKey, false);
        }
    }
}

TAppDM::ServerGroup TAppDM::Group(int index) const
{
    // Groups 1 to 5 map to the numbered profile fields; any other index gives an empty group,
    // which GroupConfigured treats as not set.
    const TSoftDistribution& p = SoftDistribution;
    switch (index) {
    case 1:
        return {p.TradeHost, p.TradeHostB, p.TradePort, p.TickPort};
    case 2:
        return {p.TradeHost2, p.TradeHost2B, p.TradePort2, p.TickPort2};
    case 3:
        return {p.TradeHost3, p.TradeHost3B, p.TradePort3, p.TickPort3};
    case 4:
        return {p.TradeHost4, p.TradeHost4B, p.TradePort4, p.TickPort4};
    case 5:
        return {p.TradeHost5, p.TradeHost5B, p.TradePort5, p.TickPort5};
    default:
        return {};
    }
}

bool TAppDM::GroupConfigured(int index) const
{
    const ServerGroup group = Group(index);
    // The last group needs a host longer than kGroup5MinHostLength: with 4, "abcd" does not count
    // and "abcde" does.
    if (index == kServerGroups) {
        return group.host.size() > kGroup5MinHostLength;
    }
    return !group.host.empty();
}

bool TAppDM::ProbeHost(const std::string& host, int port, int* millis)
{
    // The probe channel lives only for this call.
    auto channel = ProbeChannel(ClientConfig);
    int time = 0;
    if (!channel->ProbeLatency(QString::fromStdString(host), port, time)) {
        return false;
    }
    // millis may be null when only reachability matters.
    if (millis) {
        *millis = time;
    }
    return true;
}

bool TAppDM::ChooseFasterHost(const std::string& hostA, const std::string& hostB, int& choice, int port)
{
    choice = 0;
    // Equal hosts are not probed and count as the first line answering.
    if (hostA == hostB) {
        choice = kLineFirst;
        return true;
    }
    int timeA = 0;
    int timeB = 0;
    const bool answeredA = ProbeHost(hostA, port, &timeA);
    const bool answeredB = ProbeHost(hostB, port, &timeB);
    if (answeredA && answeredB) {
        // Equal times choose the second line: 40 ms against 40 ms gives kLineSecond.
        choice = timeA < timeB ? kLineFirst : kLineSecond;
    } else if (answeredA) {
        choice = kLineFirst;
    } else if (answeredB) {
        choice = kLineSecond;
    } else {
        // choice stays 0 when neither host answers.
        return false;
    }
    return true;
}

void TAppDM::SwitchServer(const std::string& host,
                          int tradePort,
                          int tickPort,
                          const std::string& dataHost,
                          int dataPort)
{
    // The channel is switched off before its settings change and switched on again afterwards.
    ClientTrading.SetActive(false);
    ClientConfig.KMX_Host = host;
    ClientConfig.Trade_Port = tradePort;
    ClientConfig.Tick_Port = tickPort;
    ClientConfig.TickCenter_Host = dataHost;
    ClientConfig.TickCenter_Port = dataPort;
    ClientTrading.SetActive(true);
}

void TAppDM::SetMessage(std::string* errorText, int number, const char* defaultUtf8)
{
    // The message table's text for the number is looked up with the UTF-8 default, converted to
    // GBK, passed along.
    if (errorText) {
        *errorText = SysResources.GetMessageText(number, Utf8ToGbk(defaultUtf8));
    }
}

bool TAppDM::LoginOnGroup(int group, int line, int& errorCode)
{
    const ServerGroup server = Group(group);
    // Any line other than kLineFirst uses the second host and the second data host.
    const bool first = line == kLineFirst;
    SwitchServer(first ? server.host : server.hostB, server.tradePort, server.tickPort,
                 first ? SoftDistribution.DataHost : SoftDistribution.DataHost2, SoftDistribution.DataPort);
    return ClientTrading.Login(Customer, errorCode);
}

bool TAppDM::Login(const std::string& custId,
                   const std::string& password,
                   std::string* errorText,
                   int& serverIndex,
                   int& line,
                   int accountType,
                   int* errorNumber)
{
    Customer.CustId = custId;
    // Only the digest of the password is kept in Customer.
    Customer.password = PasswordDigest(password);
    Customer.itype = accountType;

    int errorCode = 0;
    // Debug mode logs in on the configured server without probing and always reports group 1.
    if (DebugMode) {
        ClientTrading.SetActive(true);
        if (ClientTrading.Login(Customer, errorCode)) {
            serverIndex = 1;
            return true;
        }
        if (errorNumber) {
            *errorNumber = errorCode;
        }
        SetMessage(errorText, errorCode, kLoginFailedText);
        return false;
    }

    const bool live = accountType == kLiveAccount;
    // A live account uses group 2 when it is configured; every other account uses group 1.
    const int accountGroup = live && GroupConfigured(2) ? 2 : 1;
    const ServerGroup own = Group(accountGroup);

    // The user's line, when that host answers.
    if (line == kLineFirst || line == kLineSecond) {
        // A chosen line whose host does not answer falls back to automatic choice, as does any
        // value other than the two lines.
        if (!ProbeHost(line == kLineFirst ? own.host : own.hostB, own.tradePort)) {
            line = kLineAuto;
        }
    } else {
        line = kLineAuto;
    }
    if (line == kLineAuto) {
        // A line found by an earlier probe is reused without probing again; it is stored only when
        // a probe succeeded.
        if (CachedLine != 0) {
            line = CachedLine;
        } else {
            int choice = 0;
            if (ChooseFasterHost(own.host, own.hostB, choice, own.tradePort)) {
                CachedLine = choice;
                line = choice;
            }
        }
    }

    // Nothing answered on the account's group: search every group for a line that answers.
    if (line == kLineAuto) {
        bool found = false;
        // Makes up to kSearchPasses rounds over the groups; the first group whose hosts answer
        // gives the line.
        for (int pass = 0; pass < kSearchPasses && !found; ++pass) {
            for (int group = 1; group <= kServerGroups; ++group) {
                if (!GroupConfigured(group)) {
                    found = true;
                    break;
                }
                const ServerGroup candidate = Group(group);
                int choice = 0;
                if (ChooseFasterHost(candidate.host, candidate.hostB, choice, candidate.tradePort)) {
                    line = choice;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            if (errorNumber) {
                *errorNumber = TClientTrading::kMsgNetworkError;
            }
            SetMessage(errorText, TClientTrading::kMsgNetworkError, kNetworkErrorText);
            return false;
        }
    }

    if (LoginOnGroup(accountGroup, line, errorCode)) {
        Customer.bOnline = 1;
        serverIndex = accountGroup;
        return true;
    }

    // A live account that its group does not know, or that could not be reached there, tries the
    // further groups.
    if (live && accountGroup == 2 && (errorCode == kMsgNoAccount || errorCode == TClientTrading::kMsgNetworkError)) {
        // Groups 3 onward are tried with the same line index; unconfigured ones are skipped, and
        // the caller gets the last error code.
        for (int group = 3; group <= kServerGroups; ++group) {
            if (!GroupConfigured(group)) {
                continue;
            }
            if (LoginOnGroup(group, line, errorCode)) {
                Customer.bOnline = 1;
                serverIndex = group;
                return true;
            }
        }
    }

    if (errorNumber) {
        *errorNumber = errorCode;
    }
    SetMessage(errorText, errorCode, kLoginFailedText);
    return false;
}

bool TAppDM::LoadAccountData(std::string* errorText,
                             const std::function<void(TAppDM&, int)>& onProgress,
                             const std::function<void(TAppDM&)>& onDone,
                             const std::function<void(TAppDM&, int)>& onStepCount)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Tells the caller the number of steps before the first one runs.
    if (onStepCount) {
        onStepCount(*this, kLoadSteps);
    }

    // Runs one request up to kLoadTries times; the last failure's text is kept.
    auto step = [&](int number, const std::function<bool(std::string*)>& request) {
        if (onProgress) {
            onProgress(*this, number);
        }
        std::string error;
        // A request that fails and then succeeds on a later try counts as loaded; error is cleared
        // before each try, so only the last failure's text remains.
        for (int attempt = 0; attempt < kLoadTries; ++attempt) {
            error.clear();
            if (request(&error)) {
                return true;
            }
        }
        WriteLogFmt("TAppDM.LoadAccountData: step %d failed", number);
        // When no text came back, a live connection means the server was reached but the reply was
        // missing or wrong; otherwise the connection itself is the cause.
        if (error.empty()) {
            // Most requests give no text when no reply came or the reply was not theirs; the
            // login screen must still say why the account did not load.
            if (ClientTrading.GetConnected()) {
                SetMessage(&error, TClientTrading::kMsgUnknownError, kUnknownErrorText);
            } else {
                SetMessage(&error, TClientTrading::kMsgNetworkError, kNetworkErrorText);
            }
        }
        if (errorText) {
            *errorText = error;
        }
        return false;
    };

    // The && chain stops at the first step that fails, so later steps never run with missing data:
    // steps 4 and 6 need Customer.CompId from step 3, and step 3 needs PendBillUseMrg from step 1.
    const bool loaded =
        step(1,
             [this](std::string* e) {
                 if (!ClientTrading.GetSysParams(SysParams, e)) {
                     return false;
                 }
                 // When a parameter is absent, PendBillUseMrg falls back to 0 and BatchCloseAll to
                 // false.
                 PendBillUseMrg = SysParams.GetParamInt("PendBillUseMrg", 0);
                 BatchCloseAll = SysParams.GetParamBool("BatchCloseAll", false);
                 return true;
             }) &&
        step(2, [this](std::string* e) { return ClientTrading.GetCompany(kRootCompany, RootCompany, e); }) &&
        step(3,
             [this](std::string* e) {
                 // CustId is copied first because GetCustomer fills the same Customer it is read
                 // from.
                 const std::string custId = Customer.CustId;
                 if (!ClientTrading.GetCustomer(custId, Customer, e)) {
                     return false;
                 }
                 // Only a parameter value of exactly 1 turns this on.
                 Customer.PendBillUseMrg = PendBillUseMrg == 1;
                 return true;
             }) &&
        step(4, [this](std::string* e) { return ClientTrading.GetCompany(Customer.CompId, CustCompany, e); }) &&
        step(5, [this](std::string* e) { return ClientTrading.GetProducts(Products, e); }) &&
        step(6, [this](std::string* e) { return ClientTrading.GetCompParams(Customer.CompId, CompParams, e); }) &&
        step(7,
             [this](std::string* e) { return ClientTrading.QueryBills(Customer.CustId, kBillsOpen, e, CustBills); }) &&
        step(8, [this](std::string* e) {
            return ClientTrading.QueryBills(Customer.CustId, kBillsPending, e, CustPendBills);
        });
    if (!loaded) {
        return false;
    }

    // The summaries are rebuilt from the open positions just loaded.
    CustBillSumms.Rebuild();
    if (onProgress) {
        // Progress reaches kLoadSteps only after every step has succeeded.
        onProgress(*this, kLoadSteps);
    }

    // Products the account's company may not trade are not offered at all.
    for (int i = Products.Count() - 1; i >= 0; --i) {
        // The loop walks backwards, so deleting an item does not shift the ones still to be
        // checked.
        const std::string symbol = Products.Items(i)->Symbol;
        if (!CompParams.CanTradeSymbol(Customer.CompId, symbol)) {
            Products.Delete(i);
        }
    }

    if (onDone) {
        onDone(*this);
    }
    // Logs the load time in milliseconds.
    WriteLogFmt("0000000   %d", int(elapsed.elapsed()));
    return true;
}

bool TAppDM::ConnectForRegistration(std::string* errorText)
{
    // In debug mode the configured server is used without probing.
    if (!DebugMode) {
        const ServerGroup group = Group(1);
        int choice = 0;
        // Registration always goes to group 1, on whichever of its lines answers faster.
        if (!ChooseFasterHost(group.host, group.hostB, choice, group.tradePort)) {
            SetMessage(errorText, TClientTrading::kMsgNetworkError, kNetworkErrorText);
            return false;
        }
        ClientTrading.SetActive(false);
        const bool first = choice == kLineFirst;
        ClientConfig.KMX_Host = first ? group.host : group.hostB;
        ClientConfig.Trade_Port = group.tradePort;
        ClientConfig.Tick_Port = group.tickPort;
        ClientConfig.TickCenter_Host = first ? SoftDistribution.DataHost : SoftDistribution.DataHost2;
        ClientConfig.TickCenter_Port = SoftDistribution.DataPort;
    }
    // Switching the channel on decides success; in debug mode no probe runs before it.
    if (!ClientTrading.SetActive(true)) {
        SetMessage(errorText, TClientTrading::kMsgNetworkError, kNetworkErrorText);
        return false;
    }
    return true;
}

double TAppDM::GetSettleEndTime()
{
    // A time of day as a fraction of a day: 6 / 24 = 0.25, that is 06:00.
    return 6.0 / 24.0;
}

std::string TAppDM::GetReportTemplateFile(const std::string& name) const
{
    // "report" gives "<ProgramFolder>/report_cs.dat".
    return ProgramFolder + "/" + name + "_cs.dat";
}

void TAppDM::SetTickActive(bool value)
{
    if (!value) {
        TickContainer.SetActive(false);
        return;
    }
    // The quote stream uses the trading host with the tick port, and the same proxy settings as
    // the trading channel.
    TickContainer.Host = QString::fromStdString(ClientConfig.KMX_Host);
    TickContainer.Port = ClientConfig.Tick_Port;
    TickContainer.FirewallType = ClientConfig.ProxyIs;
    TickContainer.FirewallHost = QString::fromStdString(ClientConfig.ProxyHost);
    TickContainer.FirewallPort = ClientConfig.ProxyPort;
    TickContainer.FirewallUser = GbkToQString(ClientConfig.ProxyUser);
    TickContainer.FirewallPassword = GbkToQString(ClientConfig.ProxyPassword);
    TickContainer.QuoteMode = TTickContainer::kQuoteModeRecords;
    TickContainer.SetActive(true);
}

void TAppDM::RegisterTickObservers()
{
    // The registration order is the order in which each quote reaches them; adding one twice has
    // no effect.
    TickContainer.AddObserver(&Products);
    TickContainer.AddObserver(&CustBills);
    TickContainer.AddObserver(&CustPendBills);
    TickContainer.AddObserver(&CustBillSumms);
}

bool TAppDM::RefreshAccount()
{
    // Without a customer id nothing is sent.
    if (Customer.CustId.empty()) {
        return false;
    }
    return ClientTrading.PostAccountRefresh(Customer.CustId);
}

} // namespace kmx
