#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace kmx {

class TClientConfig;
class TCompParams;
class TCompanyItem;
class TCustBillItem;
class TCustBillSumms;
class TCustBill_Query;
class TCustBills;
class TCustFundSumms;
class TCustFund_Query;
class TCustFunds;
class TCustHistorys;
class TCustomerItem;
class TIPClientTrading;
class TMails;
class TOrderResultReceiver;
class TProducts;
class TRecord;
class TSYSParams;
class TSYSResources;
class TTickContainer;

// The trade server's command set on top of the request channel: one operation per command. Each
// encodes its request, waits for the reply (the event loop keeps running meanwhile), checks the
// reply's command word and decodes the payload into the business records. Messages the server
// sends on its own are dispatched into the session's live collections, with an event per change.
//
// Failures return false; where the operation gives a reason, errorText (when not null) receives
// the message text from the language table, a GBK byte string.
class TClientTrading
{
public:
    // A request record is encoded into a buffer of this size; a bigger one is never sent.
    static constexpr size_t kMaxRecordSize = 8187;
    static constexpr int kDefaultTimeoutMs = 5000;
    static constexpr int kLoginAttempts = 3;
    static constexpr size_t kPasswordPayloadSize = 41;
    static constexpr size_t kPasswordCustIdSize = 20;

    // Message numbers of the language table used for the terminal's own failures.
    static constexpr int kMsgUnknownError = 10001;
    static constexpr int kMsgNetworkError = 10002;
    static constexpr int kMsgSerializeError = 10003;
    static constexpr int kMsgTradeError = 30000;

    // Commands of the trade server.
    enum Command : uint16_t
    {
        cmdChangePassword = 20,
        cmdOk = 101,
        cmdLoggedIn = 103,
        cmdNoData = 106,
        cmdSessionEnd = 108,
        cmdGetCustomer = 301,
        cmdRegisterCustomer = 303,
        cmdLogin = 306,
        cmdRelogin = 307,
        cmdLoginCompany = 322,
        cmdAccountRefresh = 323,
        cmdGetCompany = 2001,
        cmdGetProducts = 2012,
        cmdGetSysParams = 2041,
        cmdGetCompParams = 2501,
        cmdCancelPendingOrder = 5203,
        cmdModifyOrder = 5205,
        cmdNewOrder = 5301,
        cmdCloseOrder = 5304,
        cmdCloseAll = 5307,
        cmdBillsChanged = 5105,
        cmdPendBillsChanged = 5106,
        cmdHistoryAdded = 5108,
        cmdTradeResult1 = 5302,
        cmdTradeResult2 = 5303,
        cmdTradeResult3 = 5305,
        cmdTradeResult4 = 5306,
        cmdQueryCustFundSumms = 6001,
        cmdQueryCustFunds = 6003,
        cmdQueryCustBills = 6021,
        cmdQueryCustHistorys = 6022,
        cmdAllBills = 6030,
        cmdAllPendBills = 6031,
        cmdIdle = 6501,
        cmdMails = 6514,
        cmdDataPush = 6600,
    };

    // Session kinds.
    static constexpr int kSessionNone = 0;
    static constexpr int kSessionCustomer = 1;
    static constexpr int kSessionCompany = 2;

    TClientTrading();
    ~TClientTrading();
    TClientTrading(const TClientTrading&) = delete;
    TClientTrading& operator=(const TClientTrading&) = delete;

    // Set by the session controller; not owned. Any may be null: a push for a missing collection
    // is ignored, texts fall back to the built-in defaults without a language table.
    TClientConfig* ClientConfig = nullptr;
    TCompParams* CompParams = nullptr;
    TProducts* Products = nullptr;
    TCompanyItem* CustCompany = nullptr;
    TCustomerItem* Customer = nullptr;
    TSYSParams* SysParams = nullptr;
    TSYSResources* SysResources = nullptr;
    // The quote stream; every product loaded is registered with it.
    TTickContainer* TickContainer = nullptr;
    TCustBills* CustBills = nullptr;     // open positions
    TCustBills* CustPendBills = nullptr; // pending orders
    TCustBillSumms* CustBillSumms = nullptr;
    TCustHistorys* CustHistorys = nullptr;
    TMails* Mails = nullptr;

    // Milliseconds a request waits for its reply; copied into the channel at every connect.
    int Timeout = kDefaultTimeoutMs;
    int SessionKind = kSessionNone;
    // The ticket that waits for trade results, or null; tickets set it and clear it on closing.
    TOrderResultReceiver* OrderTicket = nullptr;

    std::function<void(TClientTrading& sender)> OnCompanyUpdate;
    std::function<void(TClientTrading& sender)> OnCustomerUpdate;
    std::function<void(TClientTrading& sender)> OnProductsUpdate;
    std::function<void(TClientTrading& sender)> OnCustBillsUpdate;
    std::function<void(TClientTrading& sender)> OnCustPendBillsUpdate;
    std::function<void(TClientTrading& sender)> OnHistoryUpdate;
    std::function<void(TClientTrading& sender)> OnMailsUpdate;
    // Push 6600: the raw payload.
    std::function<void(TClientTrading& sender, const char* data, size_t size)> OnDataPush;
    // Push 108: the server ended the session; the main window closes the program.
    std::function<void(TClientTrading& sender)> OnSessionEnd;

    // The request channel (Compress and AutoReconnect on).
    TIPClientTrading& Channel() { return *channel_; }

    // true: reconnects with the host, trade port and proxy of ClientConfig and Timeout; false:
    // disconnects. Nothing happens when the link is already in that state. Returns the state after.
    bool SetActive(bool value);
    bool GetConnected() const;

    // 306, sent up to three times while no reply arrives. On success Customer (and `customer`) get
    // bOnline 1 and the session becomes a customer session. errorCode: the server's message number,
    // 10002 without a reply, 10003 when the record does not fit a request.
    bool Login(TCustomerItem& customer, int& errorCode);
    bool Relogin(TCustomerItem& customer, std::string* errorText);
    bool LoginCompany(TCompanyItem& company, std::string* errorText);
    // On success `customer` receives the new account the server returns.
    bool RegisterCustomer(TCustomerItem& customer, std::string* errorText);
    // kind: 0 from the password dialog. newPasswordDigest: see PasswordDigest.
    bool
    ChangePassword(std::string_view custId, uint8_t kind, std::string* errorText, std::string_view newPasswordDigest);
    bool GetCustomer(std::string_view custId, TCustomerItem& customer, std::string* errorText);
    bool GetCompany(std::string_view compId, TCompanyItem& company, std::string* errorText);
    bool GetProducts(TProducts& products, std::string* errorText);
    bool GetSysParams(TSYSParams& sysParams, std::string* errorText);
    bool GetCompParams(std::string_view compId, TCompParams& compParams, std::string* errorText);
    bool QueryCustBills(const TCustBill_Query& query, TCustBills& bills, std::string* errorText);
    // billState: 1 open positions, 2 pending orders.
    bool QueryBills(std::string_view custId, int32_t billState, std::string* errorText, TCustBills& bills);
    bool QueryCustHistorys(const TCustBill_Query& query, TCustHistorys& historys, std::string* errorText);
    // dtEnd, dtStart: TDateTime.
    bool
    QueryHistory(std::string_view custId, int32_t billState, TCustHistorys& historys, double dtEnd, double dtStart);
    bool QueryCustFunds(const TCustFund_Query& query, TCustFunds& funds, std::string* errorText);
    bool QueryCustFundSumms(const TCustFund_Query& query, TCustFundSumms& summs, std::string* errorText);
    // Posted; the outcome arrives as a trade-result push for OrderTicket.
    bool PostNewOrder(const TCustBillItem& bill, std::string* errorText);
    bool PostCloseOrder(const TCustBillItem& bill, std::string* errorText);
    bool PostCloseAll(std::string_view custId, std::string* errorText);
    // Wait for the trade result in the reply.
    bool CancelPendingOrder(const TCustBillItem& bill, std::string* errorText);
    bool ModifyOrder(const TCustBillItem& bill, std::string* errorText);
    bool PostAccountRefresh(std::string_view custId);
    // Sent once the main window has set up the quote stream.
    bool PostIdle();

    // Handles a message that is not the reply to a waiting request, by its command word.
    void DispatchPush(uint16_t command, const char* data, size_t size);

private:
    enum class EncodeResult
    {
        Ok,
        TooBig,
    };

    static EncodeResult EncodeRecord(const TRecord& record, std::string& out);
    bool Request(uint16_t command, const std::string& payload, uint16_t& replyCommand, std::string& reply);
    std::string MessageText(int number, std::string_view defaultUtf8);
    void SetError(std::string* errorText, int number, std::string_view defaultUtf8);
    void SetServerError(std::string* errorText, const std::string& reply, std::string_view defaultUtf8);
    bool LoginRequest(uint16_t command, const TRecord& record, std::string* errorText);
    bool TradeRequest(uint16_t command, const TCustBillItem& bill, std::string* errorText);
    bool PostRecord(uint16_t command, const TRecord& record, std::string* errorText);
    // Sends a query record and takes the reply when its command word is one of `accepted`.
    bool
    QueryRequest(uint16_t command, const TRecord& query, std::initializer_list<uint16_t> accepted, std::string& reply);
    bool LoadProducts(TProducts& products, const char* data, size_t size);
    void OnChannelConnected();

    void PushSysParams(const char* data, size_t size);
    void PushBills(uint16_t command, const char* data, size_t size);
    void PushPendBills(uint16_t command, const char* data, size_t size);
    void PushHistory(uint16_t command, const char* data, size_t size);
    void PushMails(const char* data, size_t size);
    void OnTradeResult(const char* data, size_t size);

    std::unique_ptr<TIPClientTrading> channel_;
};

} // namespace kmx
