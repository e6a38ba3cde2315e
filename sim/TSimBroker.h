#pragma once

#include "TCompParamItem.h"
#include "TCompanyItem.h"
#include "TCustBills.h"
#include "TCustFundItem.h"
#include "TCustHistoryItem.h"
#include "TCustomerItem.h"
#include "TMailItem.h"
#include "TSYSParamItem.h"
#include "TSimMarket.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kmx {

// Everything the practice dealer keeps between runs, each record in its wire encoding.
struct TSimSnapshot
{
    std::vector<std::string> customers;
    std::vector<std::string> openBills;
    std::vector<std::string> pendingBills;
    std::vector<std::string> history;
    std::vector<std::string> funds;
    std::vector<std::string> params;
    std::map<std::string, int64_t> counters;
};

// The practice dealer's accounts and trading desk: answers the request channel's commands for
// each connection, fills, closes and liquidates against the market's quotes, and pushes every
// change to the customer's connections. Plain C++: the server hands it decoded messages (command
// word and payload) and sends what it returns or pushes.
class TSimBroker
{
public:
    using SessionId = int;

    // Reply words and pushes of the request channel.
    static constexpr uint16_t kReplyOk = 101;
    static constexpr uint16_t kReplyError = 102;
    static constexpr uint16_t kReplyLoggedIn = 103;
    static constexpr uint16_t kPushForcedEnd = 108;
    static constexpr uint16_t kPushOpenBills = 5105;
    static constexpr uint16_t kPushPendingBills = 5106;
    static constexpr uint16_t kPushHistory = 5108;
    static constexpr uint16_t kPushOrderResult = 5302;
    static constexpr uint16_t kPushFillResult = 5303;
    static constexpr uint16_t kPushCloseResult = 5305;
    static constexpr uint16_t kPushAutoCloseResult = 5306;
    static constexpr uint16_t kPushMails = 6514;
    // Result codes of the 24-byte trade result.
    static constexpr uint16_t kTradeSuccess = 5001;
    static constexpr uint16_t kTradeFailed = 5002;
    static constexpr size_t kTradeResultSize = 24;
    // Bill states: live position, live pending order, closed, cancelled.
    static constexpr int32_t kStateOpen = 1;
    static constexpr int32_t kStatePending = 2;
    static constexpr int32_t kStateClosed = 3;
    static constexpr int32_t kStateCancelled = 4;
    // Most lots one order may carry.
    static constexpr int32_t kMaxOrderLots = 500;
    // Most accounts registration may create.
    static constexpr int kMaxAccounts = 100000;

    struct TReply
    {
        uint16_t command = 0;
        std::string payload;
    };

    explicit TSimBroker(TSimMarket& market);

    // The clock: seconds since 1970 on the local clock (UnixNow unless a test sets it).
    std::function<int64_t()> Clock;
    // A message for one connection (correlation id 0).
    std::function<void(SessionId session, uint16_t command, const std::string& payload)> OnPush;
    // Accounts, positions, orders, trades, funds or parameters changed.
    std::function<void()> OnStateChanged;
    // One line for the server's log.
    std::function<void(const std::string& line)> OnLog;

    void SessionOpened(SessionId session, const std::string& peer);
    void SessionClosed(SessionId session);
    bool IsLoggedIn(SessionId session) const;

    // Handles one request; true when a reply goes back with the request's correlation id.
    bool HandleRequest(SessionId session, uint16_t command, std::string_view payload, TReply& reply);

    // Sends what waits for the reply of the request just handled (the welcome mail after a log-in);
    // the server calls it once the reply is out.
    void AfterReply();

    // After quotes changed: fills pending orders, closes positions at their stop-loss or
    // take-profit and liquidates accounts whose risk ratio fell below Account_ForceSell.
    void QuotesChanged();

    // Operator commands; false plus a text when they cannot be done.
    bool Kick(const std::string& custId, std::string* errorText);
    bool Deposit(const std::string& custId, double amount, std::string* errorText);
    bool SetParam(const std::string& name, const std::string& value, std::string* errorText);
    void BroadcastMail(const std::string& subject, const std::string& content);

    TSimSnapshot Snapshot() const;
    // Replaces the accounts and trading state by a stored one; false plus a text when a record does
    // not decode (the state is then left as it was).
    bool Restore(const TSimSnapshot& snapshot, std::string* errorText);

    // For tests and the operator.
    const TCustomerItem* Customer(std::string_view custId) const;
    const TCustBills& OpenBills() const { return openBills_; }
    const TCustBills& PendingBills() const { return pendingBills_; }

private:
    enum class SessionKind
    {
        None,
        Customer,
        Company,
    };
    struct Session
    {
        SessionKind kind = SessionKind::None;
        std::string id; // account number or company id
        std::string peer;
    };
    struct TradeOutcome
    {
        std::string billId;
        double price = 0;
        uint16_t messageNumber = 0; // 0 = success
    };

    int64_t Now() const;
    double NowDateTime() const;
    void Log(const std::string& line) const;
    void Changed() const;
    void SeedDemoData();

    TCustomerItem* FindCustomer(std::string_view custId);
    const TCompanyItem* FindCompany(std::string_view compId) const;
    const TSYSParamItem* FindParam(std::string_view name) const;
    int ParamInt(std::string_view name, int defaultValue) const;
    bool CanTrade(const TCustomerItem& customer, const TProductItem& product) const;

    // The connections whose session passes `wanted`, copied first: a push handler may close a
    // connection and so change the session table.
    std::vector<SessionId> SessionsWhere(const std::function<bool(const Session&)>& wanted) const;
    std::vector<SessionId> CustomerSessions(const std::string& custId) const;
    void PushTo(const std::vector<SessionId>& targets, uint16_t command, const std::string& payload);
    void PushToCustomer(const std::string& custId, uint16_t command, const std::string& payload);
    void PushCustomer(const std::string& custId);
    void PushBill(const TCustBillItem& bill, uint16_t command);
    void PushResult(SessionId session, const std::string& custId, uint16_t command, const TradeOutcome& outcome);
    // A message from the root company, valid for `days` from now.
    TMailItem NewMail(const std::string& subject, const std::string& content, int days);
    void PushWelcome(SessionId session, const TCustomerItem& customer);
    std::string EncodeCustomerFor(const TCustomerItem& customer) const;

    // Logs a refused log-in (`what`: "login ACCOUNT" or "company login ID") and answers it with
    // the refusal's message number.
    TReply RefuseLogin(const std::string& what, const char* why, uint32_t messageNumber) const;

    // Request handlers.
    TReply Login(SessionId session, std::string_view payload, bool welcome);
    TReply LoginCompany(SessionId session, std::string_view payload);
    TReply Register(std::string_view payload);
    TReply ChangePassword(SessionId session, std::string_view payload);
    TReply GetCustomer(SessionId session, std::string_view payload);
    TReply GetCompany(SessionId session, std::string_view payload);
    TReply GetCompParams(SessionId session, std::string_view payload);
    TReply QueryBills(SessionId session, std::string_view payload);
    TReply QueryHistory(SessionId session, std::string_view payload);
    TReply QueryFunds(SessionId session, std::string_view payload);
    TReply QueryFundSummary(SessionId session, std::string_view payload);
    TReply CancelOrder(SessionId session, std::string_view payload);
    TReply ModifyOrder(SessionId session, std::string_view payload);
    void NewOrder(SessionId session, std::string_view payload);
    void CloseOrder(SessionId session, std::string_view payload);
    void CloseAll(SessionId session, std::string_view payload);

    TradeOutcome OpenOrder(TCustomerItem& customer, const TCustBillItem& request);
    TradeOutcome ClosePosition(TCustomerItem& customer, TCustBillItem& position, int32_t amount, const char* reason);
    // Closes every open position of the customer at the market, each result pushed as `command` to
    // `session` (0: to the customer's connections); false when it had none.
    bool CloseEveryPosition(TCustomerItem& customer, const char* reason, SessionId session, uint16_t command);
    bool FillPending(TCustomerItem& customer, TCustBillItem& order, TradeOutcome& outcome);
    void Recalc(TCustomerItem& customer);
    void BookFund(TCustomerItem& customer,
                  const std::string& kind,
                  double amount,
                  const std::string& description,
                  const TCustBillItem* bill);
    std::string NextBillId();
    double MarginOf(const TCustomerItem& customer, const TProductItem& product, int32_t amount) const;
    const std::string* SessionCustomer(SessionId session) const;

    TSimMarket& market_;
    std::map<std::string, TCustomerItem> customers_;
    std::map<std::string, TCompanyItem> companies_;
    std::vector<TCompParamItem> compParams_;
    std::vector<TSYSParamItem> params_;
    TCustBills openBills_;
    TCustBills pendingBills_;
    std::vector<TCustHistoryItem> history_;
    std::vector<TCustFundItem> funds_;
    std::map<SessionId, Session> sessions_;
    std::vector<std::pair<SessionId, TReply>> afterReply_;
    int64_t nextBillNo_ = 10000001;
    int64_t nextCustNo_ = 800002;
    int64_t nextFundId_ = 1;
    int64_t nextHistoryId_ = 1;
    int64_t nextMailId_ = 1;
};

} // namespace kmx
