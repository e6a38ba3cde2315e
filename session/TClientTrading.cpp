/*
 * Wraps a TIPClientTrading channel as the session's request client. Records are encoded with
 * TSerializer, sent as numbered requests, and accepted only when the reply's command word is the
 * expected one. Failures become GBK texts from the language table, falling back to UTF-8 defaults.
 * Logins, account reads, queries and orders fill the objects the caller passes. Server pushes come
 * in through the channel's OnPush, and DispatchPush routes them by command number to the session
 * collections held in pointer members, then raises the matching On... event. Most pushes are first
 * decoded into scratch objects so that a bad payload leaves the session data as it was. The
 * channel's OnConnected handler logs the session in again.
 */
#include "TClientTrading.h"

#include "DebugLog.h"
#include "GbkText.h"
#include "TClientConfig.h"
#include "TCompParams.h"
#include "TCompanyItem.h"
#include "TCustBillSumms.h"
#include "TCustBill_Query.h"
#include "TCustBills.h"
#include "TCustFundSumms.h"
#include "TCustFund_Query.h"
#include "TCustFunds.h"
#include "TCustHistorys.h"
#include "TCustomerItem.h"
#include "TIPClientTrading.h"
#include "TMails.h"
#include "TOrderResultReceiver.h"
#include "TProducts.h"
#include "TSYSParams.h"
#include "TSYSResources.h"
#include "TSerializer.h"
#include "TTickContainer.h"
#include "TTradeResult.h"

#include <algorithm>
#include <cstring>

namespace kmx {
namespace {

// Default texts of the language table's messages (UTF-8 here, GBK on the way out).
constexpr std::string_view kTextUnknownError = "未知的错误.";
// The table's own default stands doubled.
constexpr std::string_view kTextNetworkError = "网络连接无效或操作超时网络连接无效或操作超时";
// Shown when a record cannot be encoded, because it exceeds kMaxRecordSize or its reply cannot be
// decoded.
constexpr std::string_view kTextSerializeError = "对象序列化错误";
// Default for TradeRequest failures, used both when the reply carries its own message number and
// when it does not.
constexpr std::string_view kTextTradeError = "交易发生未知错误.";
constexpr std::string_view kTextPasswordFailed = "修改密码失败";
constexpr std::string_view kTextRegisterFailed = "新建账户未知错误.";
// LoginRequest's default when the server refuses a relogin or company login and its reply has no
// message number.
constexpr std::string_view kTextLoginFailed = "帐号或密码错误，登录失败.";

// The query states of QueryBills.
constexpr int32_t kAllCustomerTypes = -1;
// Put into subCust by AccountBillQuery. Together with kAllCustomerTypes in CustiType, it asks for
// every customer type, sub-accounts included.
constexpr int32_t kWithSubCustomers = 1;

// Decodes one record and copies it over `target` except for the locally kept properties, so a
// payload that does not decode leaves the target as it was.
template <class Record>
bool DecodeRecordKeeping(Record& target, const char* data, size_t size, const std::vector<std::string>& keep)
{
    // The record is decoded into a fresh object, so a failure returns before target is touched.
    Record decoded;
    size_t consumed = 0;
    if (!TSerializer::Decode(decoded, data, size, consumed)) {
        return false;
    }
    // Every property except the names in keep is copied. For example, {"bOnline"} keeps the online
    // flag that Login set locally, which OnChannelConnected reads.
    target.AssignFrom(decoded, keep);
    return true;
}

// A query of one customer's bills or closed trades in the given state, sub-accounts included.
TCustBill_Query AccountBillQuery(std::string_view custId, int32_t billState)
{
    // Only the customer, the state and the two fixed selectors are set; callers such as
    // QueryHistory add the date range afterwards.
    TCustBill_Query query;
    query.CustId = custId;
    query.CustiType = kAllCustomerTypes;
    query.subCust = kWithSubCustomers;
    query.BillState = billState;
    return query;
}

// Applies a pushed record to the session's `target` (when it holds one), keeping the locally kept
// properties, and raises `event`; a payload that does not decode is logged and changes nothing.
template <class Record>
void ApplyPushedRecord(TClientTrading& sender,
                       Record* target,
                       uint16_t command,
                       const char* data,
                       size_t size,
                       const std::vector<std::string>& keep,
                       const std::function<void(TClientTrading&)>& event)
{
    // When the session holds no such record, the push is dropped without a log entry.
    if (!target) {
        return;
    }
    if (!DecodeRecordKeeping(*target, data, size, keep)) {
        WriteLogFmt("TClientTrading: push %d could not be decoded", int(command));
        return;
    }
    if (event) {
        event(sender);
    }
}

// Reads pushed bills into a list of their own first. A push is applied whole or not at all: bills
// half read from a bad payload would corrupt the account figures.
bool DecodePushedBills(uint16_t command, const char* data, size_t size, TQxCollectionOf<TCustBillItem>& pushed)
{
    // The scratch list is local to this call and seen by no other code, so its locking is turned
    // off.
    pushed.UseLock = 0;
    if (!pushed.ReadFromBuf(data, size, true)) {
        WriteLogFmt("TClientTrading: push %d could not be decoded", int(command));
        return false;
    }
    return true;
}

// Whether a payload decodes completely as a list of records of the given kind.
template <class Item>
bool DecodesAsList(const char* data, size_t size)
{
    TQxCollectionOf<Item> scratch(Item().ClassName());
    scratch.UseLock = 0;
    // The decoded list is thrown away; only whether decoding succeeded counts, and the caller then
    // decodes the same bytes again into the real target.
    return scratch.ReadFromBuf(data, size, true);
}

// Passes a decode result through, logging a reply that could not be decoded.
bool Decoded(bool ok, uint16_t command)
{
    // Logs the command the reply belonged to, so a failed decode can be told apart from a missing
    // reply, which Request logs itself.
    if (!ok) {
        WriteLogFmt("TClientTrading: reply to %d could not be decoded", int(command));
    }
    return ok;
}

// Reads the first four bytes in host byte order through memcpy. Both callers check for at least
// four bytes before calling.
int32_t ReadInt32(const std::string& bytes)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
}

} // namespace

// The channel compresses, reconnects by itself and takes its timeout from Timeout. Pushes and
// connect events are routed back into this object.
TClientTrading::TClientTrading() : channel_(std::make_unique<TIPClientTrading>())
{
    channel_->Compress = true;
    channel_->AutoReconnect = true;
    channel_->Timeout = Timeout;
    channel_->OnPush = [this](TIPClientTrading&, uint16_t command, const char* data, size_t size) {
        DispatchPush(command, data, size);
    };
    channel_->OnConnected = [this](TIPClientBase&, const QString&, int) { OnChannelConnected(); };
}

TClientTrading::~TClientTrading()
{
    // The handlers capture this, so they are cleared before the members go, and a late push or
    // connect event cannot reach a half-destroyed object.
    channel_->OnPush = nullptr;
    channel_->OnConnected = nullptr;
}

// ---- link ----

bool TClientTrading::SetActive(bool value)
{
    // Already in the requested state: nothing is reconnected. For example, SetActive(true) while
    // connected returns true and keeps the old host.
    if (value == GetConnected()) {
        return value;
    }
    // The channel is always taken down first, so the host and proxy settings below apply to a
    // fresh connection.
    channel_->SetActive(false);
    if (value) {
        channel_->Timeout = Timeout;
        // Without ClientConfig, the channel reconnects to the host and port it last had.
        if (ClientConfig) {
            channel_->RemoteHost = QString::fromStdString(ClientConfig->KMX_Host);
            channel_->RemotePort = ClientConfig->Trade_Port;
            channel_->FirewallType = ClientConfig->ProxyIs;
            channel_->FirewallHost = QString::fromStdString(ClientConfig->ProxyHost);
            channel_->FirewallPort = ClientConfig->ProxyPort;
            // The proxy credentials are kept as GBK in the settings and converted for the channel.
            channel_->FirewallUser = GbkToQString(ClientConfig->ProxyUser);
            channel_->FirewallPassword = GbkToQString(ClientConfig->ProxyPassword);
        }
        channel_->SetActive(true);
    }
    // Returns the actual link state, so a connect that fails gives false.
    return GetConnected();
}

bool TClientTrading::GetConnected() const
{
    return channel_->GetConnected();
}

void TClientTrading::OnChannelConnected()
{
    // After a reconnect the server no longer knows the session: log in again, quietly. The link
    // reports a connect twice, so this runs twice per reconnect.
    if (SessionKind == kSessionCustomer && Customer && Customer->bOnline == 1) {
        // Error texts are not wanted here (nullptr); a failed quiet relogin leaves only the log
        // entries written by Request.
        Relogin(*Customer, nullptr);
    } else if (SessionKind == kSessionCompany && CustCompany && CustCompany->Online == 1) {
        LoginCompany(*CustCompany, nullptr);
    }
}

// ---- helpers ----

TClientTrading::EncodeResult TClientTrading::EncodeRecord(const TRecord& record, std::string& out)
{
    // The output is cleared first, so a caller that ignores TooBig never sends bytes left from an
    // earlier record.
    out.clear();
    // The size is checked before encoding; a record over kMaxRecordSize is logged by class name
    // and not encoded at all.
    if (TSerializer::EncodedSize(record) > kMaxRecordSize) {
        WriteLogFmt("TClientTrading: %s does not fit in a request", record.ClassName());
        return EncodeResult::TooBig;
    }
    TSerializer::Encode(record, out);
    return EncodeResult::Ok;
}

bool TClientTrading::Request(uint16_t command, const std::string& payload, uint16_t& replyCommand, std::string& reply)
{
    // The timeout is applied again on each request, so a change to Timeout takes effect without a
    // reconnect.
    channel_->Timeout = Timeout;
    // The channel fills replyCommand and reply; false means no reply came, and only the request's
    // number is logged.
    if (!channel_->SendRequest(command, payload.data(), payload.size(), replyCommand, reply)) {
        WriteLogFmt("TClientTrading: no reply to request %d", int(command));
        return false;
    }
    return true;
}

std::string TClientTrading::MessageText(int number, std::string_view defaultUtf8)
{
    // The default is converted to GBK because the table's texts are GBK. Without SysResources,
    // that converted default is the result.
    const std::string defaultGbk = Utf8ToGbk(defaultUtf8);
    return SysResources ? SysResources->GetMessageText(number, defaultGbk) : defaultGbk;
}

// A null errorText means the caller wants only the boolean result.
void TClientTrading::SetError(std::string* errorText, int number, std::string_view defaultUtf8)
{
    if (errorText) {
        *errorText = MessageText(number, defaultUtf8);
    }
}

void TClientTrading::SetServerError(std::string* errorText, const std::string& reply, std::string_view defaultUtf8)
{
    if (!errorText) {
        return;
    }
    // The error payload starts with the message number; without one only the default is left.
    *errorText = reply.size() >= 4 ? MessageText(ReadInt32(reply), defaultUtf8) : Utf8ToGbk(defaultUtf8);
}

// A record that cannot be encoded returns false without setting errorText, unlike TradeRequest and
// PostRecord.
bool TClientTrading::LoginRequest(uint16_t command, const TRecord& record, std::string* errorText)
{
    std::string payload;
    if (EncodeRecord(record, payload) != EncodeResult::Ok) {
        return false;
    }
    uint16_t word = 0;
    std::string reply;
    if (!Request(command, payload, word, reply)) {
        SetError(errorText, kMsgNetworkError, kTextNetworkError);
        return false;
    }
    // cmdLoggedIn is the only accepted word; any other reply is read as an error payload.
    if (word != cmdLoggedIn) {
        SetServerError(errorText, reply, kTextLoginFailed);
        return false;
    }
    return true;
}

// A trade request succeeds only when it was sent, the reply word is cmdOk, the reply decodes as a
// TTradeResult and that result reports success.
bool TClientTrading::TradeRequest(uint16_t command, const TCustBillItem& bill, std::string* errorText)
{
    std::string payload;
    if (EncodeRecord(bill, payload) != EncodeResult::Ok) {
        SetError(errorText, kMsgSerializeError, kTextSerializeError);
        return false;
    }
    uint16_t word = 0;
    std::string reply;
    if (!Request(command, payload, word, reply)) {
        SetError(errorText, kMsgNetworkError, kTextNetworkError);
        return false;
    }
    TTradeResult result;
    const bool hasResult = TTradeResult::Decode(reply.data(), reply.size(), result);
    // If the word is wrong but the reply still decodes, the result's own MessageNo is shown. If it
    // does not decode, kMsgTradeError is shown.
    if (word != cmdOk || !hasResult) {
        SetError(errorText, hasResult ? result.MessageNo : kMsgTradeError, kTextTradeError);
        return false;
    }
    // A cmdOk reply can still carry a refused trade; its message number is shown.
    if (!result.Succeeded()) {
        SetError(errorText, result.MessageNo, kTextTradeError);
        return false;
    }
    return true;
}

// PostRequest returns no reply, so true means only that the request was handed to the channel, not
// that the server accepted it.
bool TClientTrading::PostRecord(uint16_t command, const TRecord& record, std::string* errorText)
{
    std::string payload;
    if (EncodeRecord(record, payload) != EncodeResult::Ok) {
        SetError(errorText, kMsgSerializeError, kTextSerializeError);
        return false;
    }
    if (!channel_->PostRequest(command, payload.data(), payload.size())) {
        SetError(errorText, kMsgNetworkError, kTextNetworkError);
        return false;
    }
    return true;
}

// ---- logins ----

bool TClientTrading::Login(TCustomerItem& customer, int& errorCode)
{
    // Unlike the other logins, this reports a message number in errorCode rather than a text.
    std::string payload;
    if (EncodeRecord(customer, payload) != EncodeResult::Ok) {
        errorCode = kMsgSerializeError;
        return false;
    }
    uint16_t word = 0;
    std::string reply;
    bool answered = false;
    // Only missing replies are retried, up to kLoginAttempts times. A refusal is a reply and ends
    // the loop at once.
    for (int attempt = 0; attempt < kLoginAttempts && !answered; ++attempt) {
        answered = Request(cmdLogin, payload, word, reply);
    }
    if (!answered) {
        errorCode = kMsgNetworkError;
        return false;
    }
    if (word != cmdLoggedIn) {
        // The refusal's message number is taken from the reply, or kMsgUnknownError when the reply
        // is shorter than four bytes.
        errorCode = reply.size() >= 4 ? ReadInt32(reply) : kMsgUnknownError;
        return false;
    }
    errorCode = 0;
    // The flag is set on both the passed record and the session's Customer, which may be the same
    // object. Together with SessionKind, it makes OnChannelConnected log in again after a
    // reconnect.
    customer.bOnline = 1;
    if (Customer) {
        Customer->bOnline = 1;
    }
    SessionKind = kSessionCustomer;
    return true;
}

// Sends the same customer record under cmdRelogin and reports failure as a text, not a number.
bool TClientTrading::Relogin(TCustomerItem& customer, std::string* errorText)
{
    return LoginRequest(cmdRelogin, customer, errorText);
}

bool TClientTrading::LoginCompany(TCompanyItem& company, std::string* errorText)
{
    return LoginRequest(cmdLoginCompany, company, errorText);
}

// An encode failure returns false without a text, as in LoginRequest.
bool TClientTrading::RegisterCustomer(TCustomerItem& customer, std::string* errorText)
{
    std::string payload;
    if (EncodeRecord(customer, payload) != EncodeResult::Ok) {
        return false;
    }
    uint16_t word = 0;
    std::string reply;
    if (!Request(cmdRegisterCustomer, payload, word, reply)) {
        SetError(errorText, kMsgNetworkError, kTextNetworkError);
        return false;
    }
    if (word != cmdOk) {
        SetServerError(errorText, reply, kTextRegisterFailed);
        return false;
    }
    // The server returns the new account.
    if (!Decoded(DecodeRecordKeeping(customer, reply.data(), reply.size(), {}), cmdRegisterCustomer)) {
        SetError(errorText, kMsgSerializeError, kTextSerializeError);
        return false;
    }
    return true;
}

bool TClientTrading::ChangePassword(std::string_view custId,
                                    uint8_t kind,
                                    std::string* errorText,
                                    std::string_view newPasswordDigest)
{
    // CustId zero-terminated in bytes 0-19, the kind at 20, the new digest zero-terminated in 21-40.
    std::string payload(kPasswordPayloadSize, '\0');
    // The digest starts right after the kind byte.
    constexpr size_t kDigestOffset = kPasswordCustIdSize + 1;
    // One byte is left free after the digest room, so the digest always ends with a zero.
    constexpr size_t kDigestRoom = kPasswordPayloadSize - kDigestOffset - 1;
    // The customer id is cut to kPasswordCustIdSize - 1 bytes. Going by the layout above, a
    // 25-character id keeps 19 bytes and byte 19 stays zero.
    std::memcpy(payload.data(), custId.data(), std::min(custId.size(), kPasswordCustIdSize - 1));
    payload[kPasswordCustIdSize] = static_cast<char>(kind);
    std::memcpy(payload.data() + kDigestOffset, newPasswordDigest.data(),
                std::min(newPasswordDigest.size(), kDigestRoom));
    uint16_t word = 0;
    std::string reply;
    if (!Request(cmdChangePassword, payload, word, reply)) {
        SetError(errorText, kMsgNetworkError, kTextNetworkError);
        return false;
    }
    if (word != cmdOk) {
        SetServerError(errorText, reply, kTextPasswordFailed);
        return false;
    }
    return true;
}

// ---- account data ----

bool TClientTrading::GetCustomer(std::string_view custId, TCustomerItem& customer, std::string* errorText)
{
    uint16_t word = 0;
    std::string reply;
    // The payload is the id's raw bytes, without a terminator.
    if (!Request(cmdGetCustomer, std::string(custId), word, reply)) {
        SetError(errorText, kMsgNetworkError, kTextNetworkError);
        return false;
    }
    // The reply must echo cmdGetCustomer and decode. bOnline is kept, so fetching the account does
    // not clear the online state set by Login.
    if (word != cmdGetCustomer ||
        !Decoded(DecodeRecordKeeping(customer, reply.data(), reply.size(), {"bOnline"}), cmdGetCustomer)) {
        SetError(errorText, kMsgUnknownError, kTextUnknownError);
        return false;
    }
    if (OnCustomerUpdate) {
        OnCustomerUpdate(*this);
    }
    return true;
}

bool TClientTrading::GetCompany(std::string_view compId, TCompanyItem& company, std::string* errorText)
{
    uint16_t word = 0;
    std::string reply;
    if (!Request(cmdGetCompany, std::string(compId), word, reply)) {
        SetError(errorText, kMsgNetworkError, kTextNetworkError);
        return false;
    }
    // A reply with another command word returns false without setting errorText.
    if (word != cmdGetCompany) {
        return false;
    }
    if (!Decoded(DecodeRecordKeeping(company, reply.data(), reply.size(), {"Online"}), cmdGetCompany)) {
        SetError(errorText, kMsgUnknownError, kTextUnknownError);
        return false;
    }
    if (OnCompanyUpdate) {
        OnCompanyUpdate(*this);
    }
    return true;
}

// Serves both GetProducts replies and cmdGetProducts pushes, so the tick container and
// OnProductsUpdate see both.
bool TClientTrading::LoadProducts(TProducts& products, const char* data, size_t size)
{
    if (!products.ReadFromBuf(data, size, true)) {
        return false;
    }
    if (TickContainer) {
        // The collection stays locked while its products are registered with the tick container.
        TQxLock lock(products);
        for (int i = 0; i < products.Count(); ++i) {
            const TProductItem* product = products.Items(i);
            TickContainer->AddSymbol(product->Symbol, product->DSymbol, product->dUnit, product->Pips);
        }
    }
    if (OnProductsUpdate) {
        OnProductsUpdate(*this);
    }
    return true;
}

bool TClientTrading::GetProducts(TProducts& products, std::string* errorText)
{
    uint16_t word = 0;
    std::string reply;
    // A missing reply returns false without a text here, unlike GetCustomer.
    if (!Request(cmdGetProducts, {}, word, reply)) {
        return false;
    }
    if (word != cmdGetProducts || !Decoded(LoadProducts(products, reply.data(), reply.size()), cmdGetProducts)) {
        SetError(errorText, kMsgUnknownError, kTextUnknownError);
        return false;
    }
    return true;
}

bool TClientTrading::GetSysParams(TSYSParams& sysParams, std::string* errorText)
{
    uint16_t word = 0;
    std::string reply;
    if (!Request(cmdGetSysParams, {}, word, reply) || word != cmdGetSysParams) {
        return false;
    }
    if (!Decoded(sysParams.ReadFromBuf(reply.data(), reply.size(), false, true), cmdGetSysParams)) {
        SetError(errorText, kMsgUnknownError, kTextUnknownError);
        return false;
    }
    return true;
}

// The error text is not set; failures are only logged.
bool TClientTrading::GetCompParams(std::string_view compId, TCompParams& compParams, std::string*)
{
    uint16_t word = 0;
    std::string reply;
    if (!Request(cmdGetCompParams, std::string(compId), word, reply) || word != cmdGetCompParams) {
        return false;
    }
    return Decoded(compParams.ReadFromBuf(reply.data(), reply.size(), true), cmdGetCompParams);
}

// ---- queries ----

bool TClientTrading::QueryRequest(uint16_t command,
                                  const TRecord& query,
                                  std::initializer_list<uint16_t> accepted,
                                  std::string& reply)
{
    std::string payload;
    if (EncodeRecord(query, payload) != EncodeResult::Ok) {
        return false;
    }
    uint16_t word = 0;
    if (!Request(command, payload, word, reply)) {
        return false;
    }
    // Success means the reply word is one of accepted. For bill queries, cmdNoData and the two
    // whole-list words count as well as the query's own word.
    return std::find(accepted.begin(), accepted.end(), word) != accepted.end();
}

bool TClientTrading::QueryCustBills(const TCustBill_Query& query, TCustBills& bills, std::string*)
{
    // The bills are cleared before the request, so after any failure the caller holds an empty
    // list, not the previous one.
    bills.Clear();
    std::string reply;
    if (!QueryRequest(cmdQueryCustBills, query, {cmdQueryCustBills, cmdNoData, cmdAllBills, cmdAllPendBills}, reply)) {
        return false;
    }
    return Decoded(bills.ReadFromBuf(reply.data(), reply.size(), true), cmdQueryCustBills);
}

bool TClientTrading::QueryBills(std::string_view custId, int32_t billState, std::string* errorText, TCustBills& bills)
{
    return QueryCustBills(AccountBillQuery(custId, billState), bills, errorText);
}

bool TClientTrading::QueryCustHistorys(const TCustBill_Query& query, TCustHistorys& historys, std::string*)
{
    // Unlike QueryCustBills and QueryCustFundSumms, the target is not cleared first.
    std::string reply;
    if (!QueryRequest(cmdQueryCustHistorys, query, {cmdQueryCustHistorys}, reply)) {
        return false;
    }
    return Decoded(historys.ReadFromBuf(reply.data(), reply.size(), true), cmdQueryCustHistorys);
}

bool TClientTrading::QueryHistory(std::string_view custId,
                                  int32_t billState,
                                  TCustHistorys& historys,
                                  double dtEnd,
                                  double dtStart)
{
    // dtEnd comes before dtStart in this method's parameters; both are copied onto the query.
    TCustBill_Query query = AccountBillQuery(custId, billState);
    query.dtStart = dtStart;
    query.dtEnd = dtEnd;
    return QueryCustHistorys(query, historys, nullptr);
}

bool TClientTrading::QueryCustFunds(const TCustFund_Query& query, TCustFunds& funds, std::string*)
{
    std::string reply;
    if (!QueryRequest(cmdQueryCustFunds, query, {cmdQueryCustFunds, cmdNoData}, reply)) {
        return false;
    }
    return Decoded(funds.ReadFromBuf(reply.data(), reply.size(), false, true), cmdQueryCustFunds);
}

bool TClientTrading::QueryCustFundSumms(const TCustFund_Query& query, TCustFundSumms& summs, std::string*)
{
    // Cleared first, so a failed query leaves no old summaries; QueryCustFunds does not clear its
    // target.
    summs.Clear();
    std::string reply;
    if (!QueryRequest(cmdQueryCustFundSumms, query, {cmdQueryCustFundSumms, cmdNoData}, reply)) {
        return false;
    }
    return Decoded(summs.ReadFromBuf(reply.data(), reply.size(), false, true), cmdQueryCustFundSumms);
}

// ---- orders ----

bool TClientTrading::PostNewOrder(const TCustBillItem& bill, std::string* errorText)
{
    return PostRecord(cmdNewOrder, bill, errorText);
}

bool TClientTrading::PostCloseOrder(const TCustBillItem& bill, std::string* errorText)
{
    return PostRecord(cmdCloseOrder, bill, errorText);
}

bool TClientTrading::PostCloseAll(std::string_view custId, std::string* errorText)
{
    // The payload is the id's raw bytes; only the hand-over to the channel is checked.
    if (!channel_->PostRequest(cmdCloseAll, custId.data(), custId.size())) {
        SetError(errorText, kMsgNetworkError, kTextNetworkError);
        return false;
    }
    return true;
}

bool TClientTrading::CancelPendingOrder(const TCustBillItem& bill, std::string* errorText)
{
    return TradeRequest(cmdCancelPendingOrder, bill, errorText);
}

bool TClientTrading::ModifyOrder(const TCustBillItem& bill, std::string* errorText)
{
    return TradeRequest(cmdModifyOrder, bill, errorText);
}

bool TClientTrading::PostAccountRefresh(std::string_view custId)
{
    return channel_->PostRequest(cmdAccountRefresh, custId.data(), custId.size());
}

bool TClientTrading::PostIdle()
{
    // Posted with an empty payload; the result says only whether posting worked.
    return channel_->PostRequest(cmdIdle, nullptr, 0);
}

// ---- pushes ----

void TClientTrading::DispatchPush(uint16_t command, const char* data, size_t size)
{
    // Command numbers not listed here are ignored.
    switch (command) {
    case cmdSessionEnd:
        if (OnSessionEnd) {
            OnSessionEnd(*this);
        }
        break;
    case cmdGetCustomer:
        ApplyPushedRecord(*this, Customer, command, data, size, {"bOnline"}, OnCustomerUpdate);
        break;
    case cmdGetCompany:
        ApplyPushedRecord(*this, CustCompany, command, data, size, {"Online"}, OnCompanyUpdate);
        break;
    case cmdGetProducts:
        // The payload is decoded twice, once to check it and once into Products, so a bad push
        // leaves the product list intact. With no Products set, the push is dropped without a log
        // entry.
        if (Products && DecodesAsList<TProductItem>(data, size)) {
            LoadProducts(*Products, data, size);
        } else if (Products) {
            WriteLogFmt("TClientTrading: push %d could not be decoded", int(command));
        }
        break;
    case cmdGetSysParams:
        PushSysParams(data, size);
        break;
    case cmdBillsChanged:
    case cmdAllBills:
        PushBills(command, data, size);
        break;
    case cmdPendBillsChanged:
    case cmdAllPendBills:
        PushPendBills(command, data, size);
        break;
    case cmdHistoryAdded:
    case cmdQueryCustHistorys:
        PushHistory(command, data, size);
        break;
    case cmdTradeResult1:
    case cmdTradeResult2:
    case cmdTradeResult3:
    case cmdTradeResult4:
        OnTradeResult(data, size);
        break;
    case cmdMails:
        PushMails(data, size);
        break;
    case cmdDataPush:
        if (OnDataPush) {
            OnDataPush(*this, data, size);
        }
        break;
    default:
        break;
    }
}

void TClientTrading::PushSysParams(const char* data, size_t size)
{
    if (!SysParams) {
        return;
    }
    // Same pattern as DecodesAsList: the scratch copy proves that the payload decodes before
    // SysParams is overwritten. No event is raised.
    TSYSParams scratch;
    if (!scratch.ReadFromBuf(data, size, false, true)) {
        WriteLog("TClientTrading: push 2041 could not be decoded");
        return;
    }
    SysParams->ReadFromBuf(data, size, false, true);
}

void TClientTrading::PushBills(uint16_t command, const char* data, size_t size)
{
    if (!CustBills) {
        return;
    }
    TQxCollectionOf<TCustBillItem> pushed("TCustBills");
    if (!DecodePushedBills(command, data, size, pushed)) {
        return;
    }
    // cmdBillsChanged merges only the changed bills. cmdAllBills reloads the whole list from the
    // same bytes and recalculates each bill.
    if (command == cmdBillsChanged) {
        CustBills->Merge(pushed);
    } else {
        // The lock covers both the reload and the recalculation, so readers never see a reloaded
        // list with stale figures.
        TQxLock lock(*CustBills);
        CustBills->ReadFromBuf(data, size, true);
        for (int i = 0; i < CustBills->Count(); ++i) {
            CustBills->Recalc(*CustBills->Items(i));
        }
    }
    // Summaries are rebuilt after either kind of push.
    if (CustBillSumms) {
        CustBillSumms->Rebuild();
    }
    if (OnCustBillsUpdate) {
        OnCustBillsUpdate(*this);
    }
}

void TClientTrading::PushPendBills(uint16_t command, const char* data, size_t size)
{
    if (!CustPendBills) {
        return;
    }
    TQxCollectionOf<TCustBillItem> pushed("TCustBills");
    if (!DecodePushedBills(command, data, size, pushed)) {
        return;
    }
    {
        // For the whole-list push, clearing first lets the same Merge serve as a full replace.
        TQxLock lock(*CustPendBills);
        if (command == cmdAllPendBills) {
            CustPendBills->Clear();
        }
        CustPendBills->Merge(pushed);
    }
    if (OnCustPendBillsUpdate) {
        OnCustPendBillsUpdate(*this);
    }
}

void TClientTrading::PushHistory(uint16_t command, const char* data, size_t size)
{
    if (!CustHistorys) {
        return;
    }
    // Checked on a scratch list first, since ReadFromBuf on CustHistorys would be applied
    // directly.
    if (!DecodesAsList<TCustHistoryItem>(data, size)) {
        WriteLogFmt("TClientTrading: push %d could not be decoded", int(command));
        return;
    }
    // 5108 adds the trades just closed; 6022 is the whole list.
    CustHistorys->ReadFromBuf(data, size, command == cmdQueryCustHistorys);
    if (OnHistoryUpdate) {
        OnHistoryUpdate(*this);
    }
}

void TClientTrading::PushMails(const char* data, size_t size)
{
    if (!Mails) {
        return;
    }
    // A scratch TMails must decode the payload before the session's Mails is read from it.
    TMails scratch;
    if (!scratch.ReadFromBuf(data, size, false, true)) {
        WriteLog("TClientTrading: push 6514 could not be decoded");
        return;
    }
    Mails->ReadFromBuf(data, size, false, false);
    if (OnMailsUpdate) {
        OnMailsUpdate(*this);
    }
}

void TClientTrading::OnTradeResult(const char* data, size_t size)
{
    // Only payloads of exactly TTradeResult::kSize bytes are passed on. Other sizes, or a missing
    // OrderTicket, drop the result silently for all four trade-result commands.
    if (size == TTradeResult::kSize && OrderTicket) {
        OrderTicket->OrderResult(data);
    }
}

} // namespace kmx
