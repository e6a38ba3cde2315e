#pragma once

#include "TClientConfig.h"
#include "TClientTrading.h"
#include "TCompParams.h"
#include "TCompanyItem.h"
#include "TCustBillSumms.h"
#include "TCustBills.h"
#include "TCustHistorys.h"
#include "TCustomerItem.h"
#include "TMails.h"
#include "TProducts.h"
#include "TSYSParams.h"
#include "TSYSResources.h"
#include "TSoftDistribution.h"
#include "TTickContainer.h"

#include <functional>
#include <string>

namespace kmx {

// The terminal's single data module: owns every long-lived object of a session (settings,
// distribution profile, language table, request channel, quote stream and the business
// collections), chooses the server line and logs in, loads the account after the log-in and
// connects the quote stream to the collections. Screens and kmxcli reach everything through it.
//
// Error texts are GBK byte strings from the language table.
class TAppDM
{
public:
    static constexpr const char* kProfileFile = "Distribution.dst";
    static constexpr const char* kUpdaterProgram = "kmxtum";
    static constexpr const char* kUpdaterUpdate = "kmxtum.new";
    static constexpr int kUpdaterPauseMs = 500;
    static constexpr int kTradingTimeoutMs = 25000;
    static constexpr int kProbeTimeoutMs = 1000;
    static constexpr int kServerGroups = 5;
    static constexpr int kSearchPasses = 3;
    static constexpr int kLoadSteps = 9;
    static constexpr int kLoadTries = 3;
    // The message numbers after which a live account tries its further server groups.
    static constexpr int kMsgNoAccount = 20003;
    static constexpr const char* kLoginFailedText = "帐号或密码错误，登录失败."; // UTF-8

    // Account types, in the order of the login screen's list.
    static constexpr int kPracticeAccount = 0;
    static constexpr int kLiveAccount = 1;
    // Lines: 0 chosen automatically, 1 the first host of a group, 2 the second.
    static constexpr int kLineAuto = 0;
    static constexpr int kLineFirst = 1;
    static constexpr int kLineSecond = 2;

    // One server group of the profile.
    struct ServerGroup
    {
        std::string host;  // first line
        std::string hostB; // second line
        int tradePort = 0;
        int tickPort = 0;
    };

    // Creates the objects in their order, loads the profile from programFolder (empty: the
    // program's own folder), then LoadSettings. debugMode: the program was started with "DEBUG"
    // (server settings then come from "CntConfig.ini").
    explicit TAppDM(std::string programFolder = {}, bool debugMode = false);
    ~TAppDM();
    TAppDM(const TAppDM&) = delete;
    TAppDM& operator=(const TAppDM&) = delete;

    const std::string ProgramFolder;
    const bool DebugMode;
    // Key "Debug" of section "Client" in "CntConfig.ini"; false without that file.
    bool ClientDebug = false;
    // Copied from the server parameters while the account loads.
    int PendBillUseMrg = 0;
    bool BatchCloseAll = false;
    // The line the automatic choice found, kept for the life of the process; 0 until found.
    int CachedLine = 0;

    // The owned objects, in the order they are created (and wired to one another).
    TSoftDistribution SoftDistribution;
    TClientConfig ClientConfig;
    TSYSResources SysResources;
    TCustomerItem Customer;
    TSYSParams SysParams;
    TCompanyItem RootCompany;
    TCompanyItem CustCompany;
    TCompParams CompParams;
    TProducts Products;
    TCustBills CustBills;
    TCustBills CustPendBills;
    TCustBillSumms CustBillSumms;
    TCustHistorys CustHistorys;
    TMails Mails;
    TTickContainer TickContainer;
    TClientTrading ClientTrading;

    // Puts an updater that the updater downloaded for itself ("kmxtum.new") in place of "kmxtum",
    // ending a running updater first. Failures are only logged; "kmxtum.new" stays.
    void InstallUpdaterUpdate();

    // Loads the settings, puts the profile's first server group in place (unless in debug mode),
    // loads the language table the settings name and reads ClientDebug.
    void LoadSettings();

    // Server group 1..5 of the profile, and whether it is configured (its first host is set; for
    // group 5 longer than 4 characters).
    ServerGroup Group(int index) const;
    bool GroupConfigured(int index) const;

    // Probes both hosts on port on a throw-away channel. choice: 0, 1 (hostA) or 2 (hostB) for the
    // faster one that answered. Identical hosts give 1 without probing. False when neither answered.
    bool ChooseFasterHost(const std::string& hostA, const std::string& hostB, int& choice, int port);
    // One latency probe on a throw-away channel. millis (when not null) receives the time.
    bool ProbeHost(const std::string& host, int port, int* millis = nullptr);
    // Reconnects the request channel to another server.
    void SwitchServer(const std::string& host, int tradePort, int tickPort, const std::string& dataHost, int dataPort);

    // Chooses the line, logs in on the account's server group (live accounts fall back to groups 3
    // to 5). line: in the user's choice, out the line used; serverIndex: out the group number.
    // errorNumber (when not null) receives the message number of a failure (10002: no server).
    bool Login(const std::string& custId,
               const std::string& password,
               std::string* errorText,
               int& serverIndex,
               int& line,
               int accountType,
               int* errorNumber = nullptr);

    // The nine loading steps after a log-in, each request tried up to three times.
    bool LoadAccountData(std::string* errorText,
                         const std::function<void(TAppDM& sender, int step)>& onProgress = {},
                         const std::function<void(TAppDM& sender)>& onDone = {},
                         const std::function<void(TAppDM& sender, int count)>& onStepCount = {});

    // Connects the request channel for the practice-account registration on the faster line of
    // server group 1 (in debug mode on the configured server). False with message 10002 when no
    // line answers or the connection could not be made.
    bool ConnectForRegistration(std::string* errorText);

    // true: connects the quote stream to the configured host's tick port (proxy included);
    // false: disconnects it.
    void SetTickActive(bool value);
    // Products, open positions, pending orders and summaries, in this order.
    void RegisterTickObservers();
    // Asks the server for the account's figures (command 323); false without a customer.
    bool RefreshAccount();

    // A daily bar runs up to this time of day (06:00) of the next day; a TDateTime fraction.
    static double GetSettleEndTime();
    // The report template "<program folder>/<name>_cs.dat".
    std::string GetReportTemplateFile(const std::string& name) const;

private:
    void SetMessage(std::string* errorText, int number, const char* defaultUtf8);
    bool LoginOnGroup(int group, int line, int& errorCode);
};

} // namespace kmx
