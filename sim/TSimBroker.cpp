/*
 * Simulates the dealer's server in memory: accounts, companies, per-company product rights,
 * parameters, open positions, pending orders, closed trades and fund records. HandleRequest routes
 * each command by what its session has logged in as, answering some with a reply and others only
 * through OnPush; AfterReply must run after the reply is sent to deliver queued pushes such as the
 * welcome mail. QuotesChanged must be called after prices move, to fill pending orders, close
 * positions at their levels and liquidate accounts. Changes of funds, bills, passwords and
 * parameters end in Changed, and Snapshot and Restore carry the state as encoded records.
 */
#include "TSimBroker.h"

#include "DateTimeUtils.h"
#include "GbkText.h"
#include "NumberRounding.h"
#include "PasswordDigest.h"
#include "TCustBill_Query.h"
#include "TCustFundSummItem.h"
#include "TCustFund_Query.h"
#include "TSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kmx {

namespace {

// Every customer may read this company's record (GetCompany), and mails are sent from this id.
constexpr const char* kRootCompany = "root";
constexpr const char* kDemoCompany = "demo";
// Seconds in a day, for dating the demo fund records.
constexpr int64_t kDay = 86400;
// A market order is refused when the price it was placed at is further than this many points
// (or five spreads) from the price it would fill at now.
constexpr int kSlippagePoints = 20;
// Room for rounding when a price is compared with a bound.
constexpr double kPriceEpsilon = 1e-9;

// Fixed-width fields arrive zero-padded, so the text is first cut at the first NUL; then every
// byte up to and including the space (control characters too) is stripped from both ends: "
// 800001\0" gives "800001".
std::string Trim(std::string_view text)
{
    size_t end = text.find('\0');
    if (end != std::string_view::npos) {
        text = text.substr(0, end);
    }
    size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) <= ' ') {
        ++first;
    }
    size_t last = text.size();
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

// Unequal lengths are refused before any character is compared; letters are compared with
// std::tolower, one byte at a time.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// An empty payload is refused before the decoder runs.
template <typename Record>
bool DecodeWhole(Record& record, std::string_view payload)
{
    size_t consumed = 0;
    return !payload.empty() && TSerializer::Decode(record, payload.data(), payload.size(), consumed);
}

// Decodes stored records, each whole; false as soon as one does not decode.
template <class Record>
bool DecodeList(const std::vector<std::string>& blobs, std::vector<Record>& records)
{
    // The record is appended before it is decoded, so after a failure the vector ends with a
    // half-filled record; Restore throws such vectors away.
    for (const std::string& blob : blobs) {
        records.emplace_back();
        if (!DecodeWhole(records.back(), blob)) {
            return false;
        }
    }
    return true;
}

// A customer's query of its own data: decoded whole, from a logged-in session, naming no other
// account. 0 when it may be answered, else the refusal's message number.
template <class Query>
int CheckOwnQuery(const std::string* own, std::string_view payload, Query& query)
{
    // An undecodable query and a session without a customer both give 10001; a blank CustId in the
    // query means the caller's own account.
    if (!DecodeWhole(query, payload) || !own) {
        return 10001;
    }
    const std::string custId = Trim(query.CustId);
    return custId.empty() || custId == *own ? 0 : 30006;
}

// One record into a fresh string, for replies and pushes that carry a single record.
std::string Encode(const TRecord& record)
{
    std::string out;
    TSerializer::Encode(record, out);
    return out;
}

// Each record on its own, as the state store keeps them.
template <class Record>
std::vector<std::string> EncodeEach(const std::vector<Record>& records)
{
    std::vector<std::string> out;
    for (const Record& record : records) {
        out.push_back(Encode(record));
    }
    return out;
}

// Records one after the other, as a list reply or push carries them.
template <class Record>
std::string EncodeList(const std::vector<Record>& records)
{
    std::string out;
    for (const Record& record : records) {
        TSerializer::Encode(record, out);
    }
    return out;
}

// The reply carries kReplyError and the 4-byte message number in host byte order.
TSimBroker::TReply Error(uint32_t messageNumber)
{
    TSimBroker::TReply reply;
    reply.command = TSimBroker::kReplyError;
    reply.payload.resize(4);
    std::memcpy(reply.payload.data(), &messageNumber, 4);
    return reply;
}

// A reply under `command`, empty unless a payload is given.
TSimBroker::TReply Data(uint16_t command, std::string payload = {})
{
    return TSimBroker::TReply{command, std::move(payload)};
}

// Answers a customer's query of its own closed trades or fund records: the account's records whose
// `key` matches the query's `filter` (any when it is blank), within the query's time span when it
// has one.
template <class Query, class Item>
TSimBroker::TReply AnswerRecordQuery(const std::string* own,
                                     std::string_view payload,
                                     uint16_t command,
                                     const std::vector<Item>& items,
                                     std::string Query::*filter,
                                     std::string Item::*key,
                                     double Item::*date)
{
    // The query's filter and time span are read only after CheckOwnQuery has decoded it and
    // checked the session.
    Query query;
    if (int refusal = CheckOwnQuery(own, payload, query)) {
        return Error(refusal);
    }
    // Only a span whose end lies after its start filters; two zero or equal times select every
    // date.
    const bool ranged = query.dtEnd > query.dtStart;
    const std::string wanted = Trim(query.*filter);
    std::string out;
    for (const Item& item : items) {
        // Records of other accounts are always skipped; the key filter ignores case, so "dp"
        // matches "DP".
        if (item.CUSTID != *own || (!wanted.empty() && !EqualsNoCase(wanted, item.*key))) {
            continue;
        }
        // Both ends of the span are inclusive.
        if (ranged && (item.*date < query.dtStart || item.*date > query.dtEnd)) {
            continue;
        }
        TSerializer::Encode(item, out);
    }
    return Data(command, std::move(out));
}

// The 24-byte trade result: bill id, price, success or failure and the refusal's message number
// (0 on success).
std::string TradeResult(const std::string& billId, double price, uint16_t messageNumber)
{
    // Same 24-byte layout as TTradeResult::Encode: the id takes at most 11 bytes so byte 11 stays
    // zero; price at 12, result code at 20, message number at 22.
    const uint16_t code = messageNumber == 0 ? TSimBroker::kTradeSuccess : TSimBroker::kTradeFailed;
    std::string out(TSimBroker::kTradeResultSize, '\0');
    std::memcpy(out.data(), billId.data(), std::min<size_t>(billId.size(), 11));
    std::memcpy(out.data() + 12, &price, 8);
    std::memcpy(out.data() + 20, &code, 2);
    std::memcpy(out.data() + 22, &messageNumber, 2);
    return out;
}

// The reply 101 that answers a cancel or a change of levels with the trade result.
TSimBroker::TReply TradeReply(const std::string& billId, double price, uint16_t messageNumber)
{
    return Data(TSimBroker::kReplyOk, TradeResult(billId, price, messageNumber));
}

std::string ToText(double value)
{
    // Two decimals for log lines: 70 gives "70.00".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// An enabled account of the demo company that may trade and move funds, in US dollars at 1:100
// with lots of 100000.
TCustomerItem NewAccount(const std::string& custId,
                         const std::string& passwordDigest,
                         int32_t itype,
                         const std::string& firstName,
                         double dtOpen)
{
    // custId must be all digits, since std::stoi throws otherwise; the seeded ids and Register's
    // counter both satisfy this.
    TCustomerItem customer;
    customer.iCustId = std::stoi(custId);
    customer.CustId = custId;
    customer.password = passwordDigest;
    customer.itype = itype;
    customer.CompId = kDemoCompany;
    customer.FirstName = firstName;
    customer.State = 1;
    customer.bCanFund = 1;
    customer.bCanTrade = 1;
    customer.dtOpen = dtOpen;
    customer.Currency = "USD";
    customer.UnitSize = 100000;
    customer.Leverage = 100;
    customer.DefaultQty = 1;
    return customer;
}

// The customer's own bill of that id among `bills`; null when there is none or it is another's.
TCustBillItem* OwnBill(TCustBills& bills, std::string_view billId, const std::string& custId)
{
    // A bill of another customer is treated as missing, so callers answer with the same refusal as
    // for an unknown id.
    TCustBillItem* bill = nullptr;
    return bills.FindBill(billId, bill) && bill->CustId == custId ? bill : nullptr;
}

// Whether a price keeps a bound: at or above it when mustBeAbove, else at or below it.
bool Keeps(double price, double bound, bool mustBeAbove)
{
    // The epsilon lets a price lying on the bound pass despite floating-point error.
    return mustBeAbove ? price >= bound - kPriceEpsilon : price <= bound + kPriceEpsilon;
}

// Whether a stop-loss (isStop) or take-profit level keeps the product's least distance from the
// reference price: a buy's stop-loss and a sell's take-profit below it, the others above it.
bool KeepsDistance(const TProductItem& product, bool isBuy, bool isStop, double level, double reference)
{
    // A buy's stop-loss and a sell's take-profit lie below the reference, the others above. The
    // distance is in dUnit: reference 1.10000, StopPips 30, dUnit 0.0001 give a buy's stop bound
    // of 1.09700, and the level must be at or below it; the bound is rounded to Digit first.
    const bool below = isBuy == isStop;
    const double distance = (isStop ? product.StopPips : product.LimitPips) * product.dUnit;
    const double bound = below ? reference - distance : reference + distance;
    return Keeps(level, RoundTo(bound, product.Digit), !below);
}

} // namespace

// Clock defaults to the real time; both bill collections get the market's products for their
// recalculation. SeedDemoData runs on every construction, so Restore afterwards replaces the
// seeded accounts and bills.
TSimBroker::TSimBroker(TSimMarket& market)
    : Clock([] { return UnixNow(); }), market_(market), openBills_(TCustBills::kOpenPositions, &market.Products()),
      pendingBills_(TCustBills::kPendingOrders, &market.Products())
{
    SeedDemoData();
}

int64_t TSimBroker::Now() const
{
    // Clock may be cleared by the owner, and the real time is then used.
    return Clock ? Clock() : UnixNow();
}

double TSimBroker::NowDateTime() const
{
    return UnixToDateTime(Now());
}

void TSimBroker::Log(const std::string& line) const
{
    // A broker without a log handler runs silently.
    if (OnLog) {
        OnLog(line);
    }
}

void TSimBroker::Changed() const
{
    // Called after changes meant to be kept; nothing happens without a handler.
    if (OnStateChanged) {
        OnStateChanged();
    }
}

void TSimBroker::SeedDemoData()
{
    // The root company gets no Password here, and LoginCompany refuses a company whose Password is
    // empty; company names are converted to GBK before storage.
    TCompanyItem root;
    root.CompId = kRootCompany;
    root.CName = Utf8ToGbk("卡美莎环球金融");
    root.ShortName = "Kamexa";
    root.HomePage = "http://127.0.0.1/";
    root.Grade = 0;
    root.state = 1;
    root.QtyList = "1;2;5;10;20;50";
    root.CustIdPrefix = "8";
    root.OrderIdPrefix = "1";
    root.MRGRATE = 1;
    companies_[root.CompId] = root;

    // The demo company starts as a copy of root, so it inherits the id prefixes, MRGRATE and
    // state, and overrides the rest.
    TCompanyItem demo = root;
    demo.CompId = kDemoCompany;
    demo.PCompID = kRootCompany;
    demo.Grade = 1;
    demo.CName = Utf8ToGbk("卡美莎模拟交易部");
    demo.ShortName = "Kamexa Demo";
    demo.Password = PasswordDigest("demo");
    demo.QtyList = "0.1;0.5;1;2;5;10";
    companies_[demo.CompId] = demo;

    const TProducts& products = market_.Products();
    for (int i = 0; i < products.Count(); ++i) {
        const TProductItem* product = products.Items(i);
        // Reference products get no row; CanTrade refuses them anyway.
        if (product->Seq >= TSimMarket::kReferenceSeq) {
            continue;
        }
        TCompParamItem param;
        param.CompId = kDemoCompany;
        param.Symbol = product->Symbol;
        // Silver is not offered to the demo company's customers.
        param.CanTrade = product->Symbol == "XAGUSD" ? 0 : 1;
        compParams_.push_back(param);
    }

    // Parameter values are stored as text with State 1, so each is in force at once.
    const std::pair<const char*, const char*> params[] = {
        {"ServerTimeZone", "8"},  {"PendBillUseMrg", "0"},     {"BatchCloseAll", "1"},
        {"DisablePendBill", "0"}, {"Account_ForceSell", "70"}, {"SYSBalancePF", "0.0001"},
    };
    for (const auto& [name, value] : params) {
        TSYSParamItem item;
        item.ParamId = name;
        item.ParamValue = value;
        item.State = 1;
        params_.push_back(item);
    }

    const int64_t now = Now();
    // One practice account (itype 0) and one live account (itype 1); Login requires the itype of
    // the request to match the stored one.
    const struct
    {
        const char* custId;
        int32_t itype;
        double deposit;
        const char* name;
    } accounts[] = {{"800001", 0, 100000, "模拟客户"}, {"900001", 1, 10000, "真实客户"}};
    for (const auto& account : accounts) {
        TCustomerItem customer = NewAccount(account.custId, PasswordDigest("demo"), account.itype,
                                            Utf8ToGbk(account.name), UnixToDateTime(now - 30 * kDay));
        customers_[customer.CustId] = customer;
        TCustomerItem& stored = customers_[customer.CustId];
        // BookFund stamps the current time, so each record is back-dated right after it is booked,
        // 30, 20 and 10 days ago.
        BookFund(stored, "DP", account.deposit, Utf8ToGbk("入金"), nullptr);
        funds_.back().DTLOG = UnixToDateTime(now - 30 * kDay);
        // The interest is rounded to cents: a deposit of 100000 gives 10.00 and then 12.00.
        BookFund(stored, "DV", RoundTo(account.deposit * 0.0001, 2), Utf8ToGbk("利息"), nullptr);
        funds_.back().DTLOG = UnixToDateTime(now - 20 * kDay);
        BookFund(stored, "DV", RoundTo(account.deposit * 0.00012, 2), Utf8ToGbk("利息"), nullptr);
        funds_.back().DTLOG = UnixToDateTime(now - 10 * kDay);
        // Fills equity, usable margin and the other derived fields from the seeded balance.
        Recalc(stored);
    }
}

// ---- look-ups ---------------------------------------------------------------------------------

TCustomerItem* TSimBroker::FindCustomer(std::string_view custId)
{
    // Account ids are map keys, so this look-up is case-sensitive, unlike the company and
    // parameter look-ups.
    auto it = customers_.find(std::string(custId));
    return it == customers_.end() ? nullptr : &it->second;
}

const TCustomerItem* TSimBroker::Customer(std::string_view custId) const
{
    auto it = customers_.find(std::string(custId));
    return it == customers_.end() ? nullptr : &it->second;
}

const TCompanyItem* TSimBroker::FindCompany(std::string_view compId) const
{
    // A linear scan, because company ids match without regard to case while the map key is
    // case-sensitive.
    for (const auto& [id, company] : companies_) {
        if (EqualsNoCase(id, compId)) {
            return &company;
        }
    }
    return nullptr;
}

const TSYSParamItem* TSimBroker::FindParam(std::string_view name) const
{
    // The first parameter of that name wins, case-insensitively.
    for (const TSYSParamItem& item : params_) {
        if (EqualsNoCase(item.ParamId, name)) {
            return &item;
        }
    }
    return nullptr;
}

// A parameter that is missing or not in force gives the default.
int TSimBroker::ParamInt(std::string_view name, int defaultValue) const
{
    const TSYSParamItem* item = FindParam(name);
    if (!item || item->State != 1) {
        return defaultValue;
    }
    try {
        size_t used = 0;
        int value = std::stoi(item->ParamValue, &used);
        // std::stoi throws on text without a number, caught below; text after the number makes
        // `used` shorter than the trimmed text: "70" gives 70, "70x" gives the default.
        return used == Trim(item->ParamValue).size() ? value : defaultValue;
    } catch (...) {
        return defaultValue;
    }
}

// Reference products and products closed for trading are refused outright; then the first row for
// the customer's company and symbol decides, and a product without a row is allowed.
bool TSimBroker::CanTrade(const TCustomerItem& customer, const TProductItem& product) const
{
    if (product.Seq >= TSimMarket::kReferenceSeq || product.CanTrade != 1) {
        return false;
    }
    for (const TCompParamItem& param : compParams_) {
        if (EqualsNoCase(param.CompId, customer.CompId) && EqualsNoCase(param.Symbol, product.Symbol)) {
            return param.CanTrade == 1;
        }
    }
    return true;
}

// Null for a session not logged in and for a company session.
const std::string* TSimBroker::SessionCustomer(SessionId session) const
{
    auto it = sessions_.find(session);
    if (it == sessions_.end() || it->second.kind != SessionKind::Customer) {
        return nullptr;
    }
    return &it->second.id;
}

// ---- sessions ---------------------------------------------------------------------------------

void TSimBroker::SessionOpened(SessionId session, const std::string& peer)
{
    // Replaces any state under that id, so a reused id starts logged out.
    sessions_[session] = Session{SessionKind::None, {}, peer};
}

void TSimBroker::SessionClosed(SessionId session)
{
    auto it = sessions_.find(session);
    if (it == sessions_.end()) {
        return;
    }
    // The id is copied before the erase, which invalidates the iterator.
    std::string custId = it->second.kind == SessionKind::Customer ? it->second.id : std::string();
    sessions_.erase(it);
    if (custId.empty()) {
        return;
    }
    // An account stays online while another of its sessions is still open.
    const bool stillOnline = !CustomerSessions(custId).empty();
    if (TCustomerItem* customer = FindCustomer(custId); customer && !stillOnline) {
        customer->bOnline = 0;
        customer->dtLogout = NowDateTime();
    }
}

bool TSimBroker::IsLoggedIn(SessionId session) const
{
    auto it = sessions_.find(session);
    // True for a company session as well as a customer session.
    return it != sessions_.end() && it->second.kind != SessionKind::None;
}

// ---- pushes -----------------------------------------------------------------------------------

std::vector<TSimBroker::SessionId> TSimBroker::SessionsWhere(const std::function<bool(const Session&)>& wanted) const
{
    // Session ids in the map's key order.
    std::vector<SessionId> targets;
    for (const auto& [id, session] : sessions_) {
        if (wanted(session)) {
            targets.push_back(id);
        }
    }
    return targets;
}

std::vector<TSimBroker::SessionId> TSimBroker::CustomerSessions(const std::string& custId) const
{
    return SessionsWhere(
        [&](const Session& session) { return session.kind == SessionKind::Customer && session.id == custId; });
}

// Without a push handler nothing is sent.
void TSimBroker::PushTo(const std::vector<SessionId>& targets, uint16_t command, const std::string& payload)
{
    for (SessionId id : targets) {
        if (OnPush) {
            OnPush(id, command, payload);
        }
    }
}

void TSimBroker::PushToCustomer(const std::string& custId, uint16_t command, const std::string& payload)
{
    PushTo(CustomerSessions(custId), command, payload);
}

std::string TSimBroker::EncodeCustomerFor(const TCustomerItem& customer) const
{
    // The owner receives the record with the digest it logs in with, so that its reconnect can
    // log in again; nobody ever receives a clear password, which the server does not have.
    return Encode(customer);
}

void TSimBroker::PushCustomer(const std::string& custId)
{
    if (const TCustomerItem* customer = Customer(custId)) {
        // 301 carries the account record, as GetCustomer replies with.
        PushToCustomer(custId, 301, EncodeCustomerFor(*customer));
    }
}

void TSimBroker::PushBill(const TCustBillItem& bill, uint16_t command)
{
    PushToCustomer(bill.CustId, command, Encode(bill));
}

void TSimBroker::PushResult(SessionId session, const std::string& custId, uint16_t command, const TradeOutcome& outcome)
{
    std::string payload = TradeResult(outcome.billId, outcome.price, outcome.messageNumber);
    // Session 0 means no session asked, as for fills and automatic closes; the result then goes to
    // every session of the account, otherwise only to the one that asked.
    if (session != 0) {
        if (OnPush) {
            OnPush(session, command, payload);
        }
        return;
    }
    PushToCustomer(custId, command, payload);
}

TMailItem TSimBroker::NewMail(const std::string& subject, const std::string& content, int days)
{
    TMailItem mail;
    // Mail ids come from their own counter, kept by Snapshot and Restore.
    mail.FId = static_cast<int32_t>(nextMailId_++);
    mail.dt = NowDateTime();
    mail.mailfrom = kRootCompany;
    mail.subject = subject;
    mail.content = content;
    mail.dtStart = mail.dt;
    // The mail stays valid for `days` days from now; dates are day-based values, so days are added
    // directly.
    mail.dtEnd = mail.dt + days;
    mail.state = 1;
    return mail;
}

void TSimBroker::PushWelcome(SessionId session, const TCustomerItem& customer)
{
    TMailItem mail =
        NewMail(Utf8ToGbk("欢迎"),
                Utf8ToGbk("欢迎使用卡美莎模拟交易服务器。账户 ") + customer.CustId + Utf8ToGbk(" 已登录。"), 1);
    mail.mailto = customer.CustId;
    // Queued rather than pushed, so the mail reaches the terminal after the log-in reply;
    // AfterReply sends it.
    afterReply_.emplace_back(session, TReply{kPushMails, Encode(mail)});
}

void TSimBroker::AfterReply()
{
    // Swapping empties the queue first, so pushes queued while this loop runs wait for the next
    // call; a session closed in the meantime is skipped.
    std::vector<std::pair<SessionId, TReply>> pending;
    pending.swap(afterReply_);
    for (const auto& [session, message] : pending) {
        if (OnPush && sessions_.count(session) != 0) {
            OnPush(session, message.command, message.payload);
        }
    }
}

// ---- requests ---------------------------------------------------------------------------------

bool TSimBroker::HandleRequest(SessionId session, uint16_t command, std::string_view payload, TReply& reply)
{
    // A request on an unknown session opens it logged out, so it can still log in.
    auto it = sessions_.find(session);
    if (it == sessions_.end()) {
        SessionOpened(session, {});
        it = sessions_.find(session);
    }
    const SessionKind kind = it->second.kind;
    switch (command) {
    // Answered with the same command and an empty payload, in any session state.
    case 65535:
        reply = Data(65535);
        return true;
    case 306:
        reply = Login(session, payload, true);
        return true;
    case 307:
        reply = Login(session, payload, false);
        return true;
    case 322:
        reply = LoginCompany(session, payload);
        return true;
    case 303:
        reply = Register(payload);
        return true;
    default:
        break;
    }
    // An unknown command is refused with 10001 before the log-in check, so a logged-out session
    // gets 10001 rather than 30006 for it.
    static constexpr uint16_t kKnown[] = {20,   301,  323,  2001, 2012, 2041, 2501, 5203, 5205,
                                          5301, 5304, 5307, 6001, 6003, 6021, 6022, 6501};
    if (std::find(std::begin(kKnown), std::end(kKnown), command) == std::end(kKnown)) {
        Log("unknown command " + std::to_string(command) + " on connection " + std::to_string(session));
        reply = Error(10001);
        return true;
    }
    if (kind == SessionKind::None) {
        // Nothing but the log-ins, registration and the latency probe before a log-in.
        reply = Error(30006);
        return true;
    }
    // These commands need a log-in of any kind, customer or company.
    switch (command) {
    case 2041:
        reply = Data(2041, EncodeList(params_));
        return true;
    case 2012: {
        std::string out;
        const TProducts& products = market_.Products();
        for (int i = 0; i < products.Count(); ++i) {
            TSerializer::Encode(*products.Items(i), out);
        }
        reply = Data(2012, std::move(out));
        return true;
    }
    case 2001:
        reply = GetCompany(session, payload);
        return true;
    case 2501:
        reply = GetCompParams(session, payload);
        return true;
    // Returns false without setting `reply`.
    case 6501:
        return false;
    default:
        break;
    }
    // Every remaining command needs a customer session; a company session gets 30006.
    if (kind != SessionKind::Customer) {
        reply = Error(30006);
        return true;
    }
    switch (command) {
    case 20:
        reply = ChangePassword(session, payload);
        return true;
    case 301:
        reply = GetCustomer(session, payload);
        return true;
    case 323:
        // The account record goes out as a push (301), so there is no direct reply.
        PushCustomer(it->second.id);
        return false;
    case 6021:
        reply = QueryBills(session, payload);
        return true;
    case 6022:
        reply = QueryHistory(session, payload);
        return true;
    case 6003:
        reply = QueryFunds(session, payload);
        return true;
    case 6001:
        reply = QueryFundSummary(session, payload);
        return true;
    case 5203:
        reply = CancelOrder(session, payload);
        return true;
    case 5205:
        reply = ModifyOrder(session, payload);
        return true;
    // Orders and closes are answered by pushes of the trade result, so these return false.
    case 5301:
        NewOrder(session, payload);
        return false;
    case 5304:
        CloseOrder(session, payload);
        return false;
    case 5307:
        CloseAll(session, payload);
        return false;
    default:
        Log("unknown command " + std::to_string(command) + " on connection " + std::to_string(session));
        reply = Error(10001);
        return true;
    }
}

// The reason goes to the log only; the peer gets just the message number.
TSimBroker::TReply TSimBroker::RefuseLogin(const std::string& what, const char* why, uint32_t messageNumber) const
{
    Log(what + " refused: " + why);
    return Error(messageNumber);
}

TSimBroker::TReply TSimBroker::Login(SessionId session, std::string_view payload, bool welcome)
{
    TCustomerItem request;
    if (!DecodeWhole(request, payload)) {
        return Error(10001);
    }
    // A blank id is refused with 20002 before any account is looked up.
    std::string custId = Trim(request.CustId);
    if (custId.empty()) {
        return Error(20002);
    }
    TCustomerItem* customer = FindCustomer(custId);
    // A practice number is unknown on the live side and the other way round.
    if (!customer || customer->itype != request.itype) {
        return RefuseLogin("login " + custId, "unknown account", 20003);
    }
    if (customer->State != 1) {
        return RefuseLogin("login " + custId, "disabled", 20004);
    }
    // The request carries the password digest; it is trimmed and compared without regard to case
    // with the stored digest.
    if (!EqualsNoCase(Trim(request.password), customer->password)) {
        return RefuseLogin("login " + custId, "wrong password", 20005);
    }
    // The session entry exists, since HandleRequest creates it before calling here.
    Session& state = sessions_[session];
    state.kind = SessionKind::Customer;
    state.id = custId;
    customer->bOnline = 1;
    customer->dtLogin = NowDateTime();
    customer->IPLogin = state.peer;
    // Refreshes the account's figures so the terminal's first queries see current values.
    Recalc(*customer);
    Log("login " + custId + " on connection " + std::to_string(session) + (welcome ? "" : " (again)"));
    // Only command 306 (welcome true) queues the welcome mail; 307 logs in again silently.
    if (welcome) {
        PushWelcome(session, *customer);
    }
    return Data(kReplyLoggedIn);
}

TSimBroker::TReply TSimBroker::LoginCompany(SessionId session, std::string_view payload)
{
    TCompanyItem request;
    if (!DecodeWhole(request, payload)) {
        return Error(10001);
    }
    std::string compId = Trim(request.CompId);
    if (compId.empty()) {
        return Error(20002);
    }
    const TCompanyItem* company = FindCompany(compId);
    // A company without a password cannot log in.
    if (!company || company->Password.empty()) {
        return RefuseLogin("company login " + compId, "unknown", 20003);
    }
    if (!EqualsNoCase(Trim(request.Password), company->Password)) {
        return RefuseLogin("company login " + compId, "wrong password", 20005);
    }
    Session& state = sessions_[session];
    state.kind = SessionKind::Company;
    // The session keeps the company's stored spelling, because FindCompany matched the request's
    // id without regard to case.
    state.id = company->CompId;
    Log("company login " + company->CompId + " on connection " + std::to_string(session));
    return Data(kReplyLoggedIn);
}

// Only practice accounts (itype 0) with a name may register, up to kMaxAccounts accounts in all;
// every refusal except a missing name gives 20100.
TSimBroker::TReply TSimBroker::Register(std::string_view payload)
{
    TCustomerItem request;
    if (!DecodeWhole(request, payload)) {
        return Error(20100);
    }
    if (request.itype != 0) {
        return Error(20100);
    }
    if (Trim(request.FirstName).empty()) {
        return Error(20101);
    }
    if (static_cast<int>(customers_.size()) >= kMaxAccounts) {
        return Error(20100);
    }
    // Skips numbers already taken, e.g. by restored accounts, so a new id never overwrites an
    // existing account.
    while (customers_.count(std::to_string(nextCustNo_)) != 0) {
        ++nextCustNo_;
    }
    std::string custId = std::to_string(nextCustNo_++);
    // The initial password digest is that of the account number itself.
    TCustomerItem customer = NewAccount(custId, PasswordDigest(custId), 0, Trim(request.FirstName), NowDateTime());
    customer.IDCard = request.IDCard;
    customer.Area = request.Area;
    customer.Address = request.Address;
    customer.Tel = request.Tel;
    customer.Mobile = request.Mobile;
    customer.Email = request.Email;
    // The assignment returns the stored entry, so the deposit and the recalculation act on the
    // map's copy.
    TCustomerItem& stored = customers_[custId] = customer;
    BookFund(stored, "DP", 100000, Utf8ToGbk("入金"), nullptr);
    Recalc(stored);
    Log("registered practice account " + custId);
    Changed();
    TCustomerItem answer = stored;
    // The reply carries the new account without its password digest.
    answer.password.clear();
    return Data(kReplyOk, Encode(answer));
}

TSimBroker::TReply TSimBroker::ChangePassword(SessionId session, std::string_view payload)
{
    // 41 bytes: the account id in bytes 0-19, byte 20 not read, the new digest in bytes 21-40.
    constexpr size_t kPayloadSize = 41;
    const std::string* own = SessionCustomer(session);
    if (payload.size() != kPayloadSize || !own) {
        return Error(20006);
    }
    std::string custId = Trim(payload.substr(0, 20));
    std::string digest = Trim(payload.substr(21, 20));
    TCustomerItem* customer = FindCustomer(custId);
    // Only the logged-in account changes its own password, and only to a digest.
    bool isDigest = digest.size() == 16 && std::all_of(digest.begin(), digest.end(), [](char c) {
                        return std::isxdigit(static_cast<unsigned char>(c));
                    });
    if (!customer || custId != *own || !isDigest) {
        return Error(20006);
    }
    // The digest is stored lower-case; Login compares without regard to case anyway.
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    customer->password = digest;
    Log("password changed for " + custId);
    Changed();
    return Data(kReplyOk);
}

TSimBroker::TReply TSimBroker::GetCustomer(SessionId session, std::string_view payload)
{
    const std::string* own = SessionCustomer(session);
    // The payload is the account id as text; only the session's own account is answered, otherwise
    // 10001.
    std::string custId = Trim(payload);
    TCustomerItem* customer = FindCustomer(custId);
    if (!own || custId != *own || !customer) {
        return Error(10001);
    }
    Recalc(*customer);
    return Data(301, EncodeCustomerFor(*customer));
}

TSimBroker::TReply TSimBroker::GetCompany(SessionId session, std::string_view payload)
{
    // The entry exists, since HandleRequest created it before routing here.
    const Session& state = sessions_[session];
    std::string compId = Trim(payload);
    const TCompanyItem* company = FindCompany(compId);
    if (!company) {
        return Error(10001);
    }
    // A customer sees the root company and its own; a company session sees itself and the root.
    std::string ownCompany = state.id;
    // For a customer the owning company is the account's CompId; for a company session it is the
    // session id.
    if (state.kind == SessionKind::Customer) {
        const TCustomerItem* customer = Customer(state.id);
        ownCompany = customer ? customer->CompId : std::string();
    }
    if (!EqualsNoCase(company->CompId, kRootCompany) && !EqualsNoCase(company->CompId, ownCompany)) {
        return Error(10001);
    }
    TCompanyItem answer = *company;
    // The password is left only for the company's own session; a customer always gets it cleared.
    if (!(state.kind == SessionKind::Company && EqualsNoCase(state.id, company->CompId))) {
        answer.Password.clear();
    }
    return Data(2001, Encode(answer));
}

TSimBroker::TReply TSimBroker::GetCompParams(SessionId session, std::string_view payload)
{
    (void)session;
    // Returns the rows of the named company, matched without regard to case, for any logged-in
    // session; an unknown id gives an empty payload.
    std::string compId = Trim(payload);
    std::string out;
    for (const TCompParamItem& param : compParams_) {
        if (EqualsNoCase(param.CompId, compId)) {
            TSerializer::Encode(param, out);
        }
    }
    return Data(2501, std::move(out));
}

TSimBroker::TReply TSimBroker::QueryBills(SessionId session, std::string_view payload)
{
    TCustBill_Query query;
    const std::string* own = SessionCustomer(session);
    if (int refusal = CheckOwnQuery(own, payload, query)) {
        return Error(refusal);
    }
    // Recalculating first refreshes every open bill of the account, so the listed prices and
    // floating results are current.
    if (TCustomerItem* customer = FindCustomer(*own)) {
        Recalc(*customer);
    }
    // Only the open and pending states have a source; any other BillState answers with an empty
    // list.
    const TCustBills* source = query.BillState == kStateOpen      ? &openBills_
                               : query.BillState == kStatePending ? &pendingBills_
                                                                  : nullptr;
    std::string out;
    if (source) {
        std::string symbol = Trim(query.Symbol);
        for (int i = 0; i < source->Count(); ++i) {
            const TCustBillItem* bill = source->Items(i);
            if (bill->CustId == *own && (symbol.empty() || EqualsNoCase(symbol, bill->Symbol))) {
                TSerializer::Encode(*bill, out);
            }
        }
    }
    return Data(6021, std::move(out));
}

TSimBroker::TReply TSimBroker::QueryHistory(SessionId session, std::string_view payload)
{
    // Closed trades by symbol and closing time.
    return AnswerRecordQuery(SessionCustomer(session), payload, 6022, history_, &TCustBill_Query::Symbol,
                             &TCustHistoryItem::SYMBOL, &TCustHistoryItem::CLOSEDT);
}

TSimBroker::TReply TSimBroker::QueryFunds(SessionId session, std::string_view payload)
{
    // Fund records by kind and booking time.
    return AnswerRecordQuery(SessionCustomer(session), payload, 6003, funds_, &TCustFund_Query::stype,
                             &TCustFundItem::STYPE, &TCustFundItem::DTLOG);
}

TSimBroker::TReply TSimBroker::QueryFundSummary(SessionId session, std::string_view payload)
{
    TCustFund_Query query;
    const std::string* own = SessionCustomer(session);
    if (int refusal = CheckOwnQuery(own, payload, query)) {
        return Error(refusal);
    }
    TCustomerItem* customer = FindCustomer(*own);
    if (!customer) {
        return Error(30006);
    }
    Recalc(*customer);
    double start = query.dtStart;
    // Without a span the end is a day after now, which covers every record booked so far.
    double end = query.dtEnd > query.dtStart ? query.dtEnd : NowDateTime() + 1;
    TCustFundSummItem summary;
    summary.iCustId = customer->iCustId;
    summary.CustId = customer->CustId;
    summary.compid = customer->CompId;
    if (const TCompanyItem* company = FindCompany(customer->CompId)) {
        summary.CompName = company->CName;
    }
    summary.custname = customer->FirstName;
    summary.dtStart = start;
    summary.dtEnd = end;
    // The balance at a moment is today's less every movement booked after it.
    double afterStart = 0;
    double afterEnd = 0;
    // The balance at a moment is the current balance less the amounts booked after it: balance
    // 100022 with 12 booked after the start gives Balance_Start 100010.
    for (const TCustFundItem& item : funds_) {
        if (item.CUSTID != *own) {
            continue;
        }
        if (item.DTLOG > start) {
            afterStart += item.AMOUNT;
        }
        if (item.DTLOG > end) {
            afterEnd += item.AMOUNT;
        }
        if (item.DTLOG < start || item.DTLOG > end) {
            continue;
        }
        // Any kind not listed here is summed under Amount_AD.
        double* sum = item.STYPE == "DP"   ? &summary.Amount_DP
                      : item.STYPE == "WH" ? &summary.Amount_WH
                      : item.STYPE == "PL" ? &summary.Amount_PL
                      : item.STYPE == "CF" ? &summary.Amount_CF
                      : item.STYPE == "PF" ? &summary.Amount_PF
                      : item.STYPE == "FC" ? &summary.Amount_FC
                      : item.STYPE == "DV" ? &summary.Amount_DV
                                           : &summary.Amount_AD;
        *sum += item.AMOUNT;
    }
    summary.Balance_Start = RoundTo(customer->Balance - afterStart, 2);
    summary.Balance_End = RoundTo(customer->Balance - afterEnd, 2);
    summary.Balance = customer->Balance;
    summary.Equity = customer->Equity;
    summary.usedMrg = customer->usedMrg;
    summary.MTMpl = customer->MTMpl;
    // Closed trades are counted by closing time within the same inclusive span.
    for (const TCustHistoryItem& item : history_) {
        if (item.CUSTID == *own && item.CLOSEDT >= start && item.CLOSEDT <= end) {
            summary.HBillQty += item.QTY;
            summary.HBillAmount += item.AMOUNT;
            summary.HBillNum += 1;
        }
    }
    return Data(6001, Encode(summary));
}

// ---- trading ----------------------------------------------------------------------------------

std::string TSimBroker::NextBillId()
{
    // Opening bills and closing tickets draw ids from this one counter, so they never collide.
    return std::to_string(nextBillNo_++);
}

double TSimBroker::MarginOf(const TCustomerItem& customer, const TProductItem& product, int32_t amount) const
{
    // A leverage of 0 or less counts as 1. Amount 100000, leverage 100 and MRate 1 give 1000.00.
    int leverage = customer.Leverage > 0 ? customer.Leverage : 1;
    return RoundTo(static_cast<double>(amount) / leverage * product.MRate, 2);
}

void TSimBroker::Recalc(TCustomerItem& customer)
{
    // Pending orders add their margin only when PendBillUseMrg is 1; otherwise the loop over them
    // is skipped.
    bool pendingUseMargin = ParamInt("PendBillUseMrg", 0) == 1;
    double floating = 0;
    double margin = 0;
    int32_t trades = 0;
    int32_t qty = 0;
    int64_t amount = 0;
    for (int i = 0; i < openBills_.Count(); ++i) {
        TCustBillItem& bill = *openBills_.Items(i);
        if (bill.CustId != customer.CustId) {
            continue;
        }
        // Refreshes the bill's prices and floating result from the market before they are summed.
        openBills_.Recalc(bill);
        floating += bill.MTMpl;
        margin += bill.usedMrg;
        ++trades;
        // Partial closes are subtracted, so only what is still open counts.
        qty += bill.Qty - bill.CloseQty;
        amount += bill.Amount - bill.CloseAmount;
    }
    if (pendingUseMargin) {
        for (int i = 0; i < pendingBills_.Count(); ++i) {
            const TCustBillItem& bill = *pendingBills_.Items(i);
            if (bill.CustId == customer.CustId) {
                margin += bill.usedMrg;
            }
        }
    }
    customer.MTMpl = RoundTo(floating, 2);
    customer.usedMrg = RoundTo(margin, 2);
    customer.Equity = RoundTo(customer.Balance + customer.MTMpl, 2);
    customer.usblMrg = RoundTo(customer.Equity - customer.usedMrg, 2);
    customer.OpenTrades = trades;
    customer.Qty = qty;
    // The total amount is summed in 64 bits and capped at INT32_MAX before it is stored.
    customer.Amount = static_cast<int32_t>(std::min<int64_t>(amount, INT32_MAX));
    customer.MC = customer.GetRiskRatio();
    customer.MinMC = ParamInt("Account_ForceSell", 70);
}

// The amount is rounded to cents before it is added, so the record and the new balance agree;
// BEFAMOUNT and LASTAMOUNT hold the balance before and after.
void TSimBroker::BookFund(TCustomerItem& customer,
                          const std::string& kind,
                          double amount,
                          const std::string& description,
                          const TCustBillItem* bill)
{
    TCustFundItem item;
    item.FID = static_cast<int32_t>(nextFundId_++);
    item.CUSTID = customer.CustId;
    item.CompId = customer.CompId;
    item.CustName = customer.FirstName;
    item.STYPE = kind;
    item.FUNDTYPE = kind;
    item.DES = description;
    item.BEFAMOUNT = customer.Balance;
    item.AMOUNT = RoundTo(amount, 2);
    customer.Balance = RoundTo(customer.Balance + item.AMOUNT, 2);
    item.LASTAMOUNT = customer.Balance;
    item.DTLOG = NowDateTime();
    item.ACTIVE = 1;
    // A booking tied to a bill also copies the bill's trade details; its closing date is the
    // booking time.
    if (bill) {
        item.BILLID = bill->BillId;
        item.SYMBOL = bill->Symbol;
        item.ITYPE = bill->itype;
        item.QTY = bill->Qty;
        item.OPENPRICE = bill->OpenPrice;
        item.CLOSEPRICE = bill->ClosePrice;
        item.DTOPEN = bill->dtOpen;
        item.DTCLOSE = item.DTLOG;
        item.BILLTYPE = bill->stype;
    }
    funds_.push_back(item);
}

TSimBroker::TradeOutcome TSimBroker::OpenOrder(TCustomerItem& customer, const TCustBillItem& request)
{
    TradeOutcome outcome;
    // Logs the refusal and returns the outcome with only the message number set, so billId stays
    // empty.
    auto refuse = [&](uint16_t number) {
        outcome.messageNumber = number;
        Log("order of " + customer.CustId + " " + request.Symbol + " refused: " + std::to_string(number));
        return outcome;
    };
    if (customer.bCanTrade != 1 || customer.State != 1) {
        return refuse(30001);
    }
    TProductItem* product = market_.Product(Trim(request.Symbol));
    if (!product || !CanTrade(customer, *product)) {
        return refuse(30005);
    }
    if (product->bCanOpen != 1) {
        return refuse(30001);
    }
    // itype 1 is a buy, 0 a sell; any other value gives 30002.
    if (request.itype != 0 && request.itype != 1) {
        return refuse(30002);
    }
    const bool isBuy = request.itype == 1;
    const std::string stype = Trim(request.stype);
    const bool market = stype == "MO";
    // "MO" fills at once; "ES" and "EL" wait as pending orders; any other type gives 30002.
    if (!market && stype != "ES" && stype != "EL") {
        return refuse(30002);
    }
    if (!market && ParamInt("DisablePendBill", 0) == 1) {
        return refuse(30013);
    }
    if (request.Qty <= 0) {
        return refuse(30007);
    }
    if (request.Qty > kMaxOrderLots) {
        return refuse(30030);
    }
    // The size of one lot is the customer's lot factor times the product's DAmount, rounded
    // half-to-even; Qty at most kMaxOrderLots times that is the amount.
    const int32_t unitSize = static_cast<int32_t>(RoundHalfEven(customer.GetLotFactor() * product->DAmount));
    if (unitSize <= 0) {
        return refuse(30007);
    }
    const int32_t amount = request.Qty * unitSize;
    const double quote = isBuy ? product->Ask : product->Bid;
    double openPrice = quote;
    if (market) {
        // The tolerance is the larger of 20 points and five spreads: Pips 2 and dUnit 0.0001 give
        // max(20, 10) x 0.0001 = 0.0020. An order without a price (0) skips the check.
        double tolerance = std::max(kSlippagePoints, 5 * product->Pips) * product->dUnit;
        if (request.OpenPrice > 0 && std::fabs(request.OpenPrice - quote) > tolerance + kPriceEpsilon) {
            return refuse(30015);
        }
    } else {
        // A pending price is rounded to the product's digits, then must be positive and keep the
        // product's bound for its side and type.
        openPrice = RoundTo(request.OpenPrice, product->Digit);
        bool mustBeAbove = false;
        double bound = product->GetPendingBound(!isBuy, stype == "ES", mustBeAbove);
        if (!(openPrice > 0) || !Keeps(openPrice, bound, mustBeAbove)) {
            return refuse(30009);
        }
    }
    // Stop-loss and take-profit keep their distance from the price the position opens at.
    const double reference = openPrice;
    // The levels are rounded to the product's digits before they are checked, and a negative level
    // is refused with 30009.
    const double stop = RoundTo(request.Stop, product->Digit);
    const double limit = RoundTo(request.Limit, product->Digit);
    if (stop < 0 || limit < 0) {
        return refuse(30009);
    }
    if (stop != 0 && !KeepsDistance(*product, isBuy, true, stop, reference)) {
        return refuse(30009);
    }
    if (limit != 0 && !KeepsDistance(*product, isBuy, false, limit, reference)) {
        return refuse(30009);
    }
    // The margin is computed before Recalc refreshes the usable margin it is compared with.
    const double margin = MarginOf(customer, *product, amount);
    Recalc(customer);
    // A pending order is checked for margin, and holds any, only when PendBillUseMrg is 1.
    bool needsMargin = market || ParamInt("PendBillUseMrg", 0) == 1;
    if (needsMargin && margin > customer.usblMrg + kPriceEpsilon) {
        return refuse(30008);
    }

    TCustBills& target = market ? openBills_ : pendingBills_;
    const std::string billId = NextBillId();
    // The bill goes to the open positions for a market order, otherwise to the pending orders.
    TCustBillItem* bill = target.AddBill(billId);
    bill->FId = static_cast<int32_t>(nextBillNo_);
    bill->CustId = customer.CustId;
    bill->CustName = customer.FirstName;
    bill->CompId = customer.CompId;
    bill->Symbol = product->Symbol;
    bill->itype = request.itype;
    bill->stype = stype;
    bill->Qty = request.Qty;
    bill->dUnit = product->dUnit;
    bill->UnitSize = unitSize;
    bill->Amount = amount;
    bill->OpenPrice = openPrice;
    bill->Price = quote;
    bill->Stop = stop;
    bill->Limit = limit;
    bill->Leverage = customer.Leverage;
    bill->usedMrg = needsMargin ? margin : 0;
    bill->dtOpen = NowDateTime();
    bill->State = market ? kStateOpen : kStatePending;
    bill->AlertAlias = request.AlertAlias;
    if (market) {
        openBills_.Recalc(*bill);
    } else {
        // A pending order keeps the quote at placing in ClosePrice; a market position gets its
        // prices from Recalc instead.
        bill->ClosePrice = quote;
    }
    Recalc(customer);
    outcome.billId = billId;
    outcome.price = openPrice;
    Log("order " + billId + " of " + customer.CustId + ": " + (isBuy ? "buy " : "sell ") + std::to_string(request.Qty) +
        " " + product->Symbol + " " + stype + " at " + std::to_string(openPrice));
    return outcome;
}

void TSimBroker::NewOrder(SessionId session, std::string_view payload)
{
    // SessionCustomer is not null here, because HandleRequest routes 5301 only from a customer
    // session.
    const std::string custId = *SessionCustomer(session);
    TCustomerItem* customer = FindCustomer(custId);
    TCustBillItem request;
    TradeOutcome outcome;
    if (!customer) {
        outcome.messageNumber = 30006;
    } else if (!DecodeWhole(request, payload)) {
        outcome.messageNumber = 30009;
    } else if (!Trim(request.CustId).empty() && Trim(request.CustId) != custId) {
        outcome.messageNumber = 30006;
    } else {
        outcome = OpenOrder(*customer, request);
    }
    // The result goes first, then the new bill and the account record, in this order.
    PushResult(session, custId, kPushOrderResult, outcome);
    if (outcome.messageNumber != 0) {
        return;
    }
    TCustBillItem* bill = nullptr;
    // The bill is looked up in both collections, since a market order lands in the open positions
    // and a pending one among the pending orders.
    if (openBills_.FindBill(outcome.billId, bill)) {
        PushBill(*bill, kPushOpenBills);
    } else if (pendingBills_.FindBill(outcome.billId, bill)) {
        PushBill(*bill, kPushPendingBills);
    }
    PushCustomer(custId);
    Changed();
}

TSimBroker::TradeOutcome
TSimBroker::ClosePosition(TCustomerItem& customer, TCustBillItem& position, int32_t amount, const char* reason)
{
    TradeOutcome outcome;
    TProductItem* product = market_.Product(position.Symbol);
    if (!product) {
        outcome.messageNumber = 30005;
        return outcome;
    }
    // Recalculating sets ClosePrice, the price the position closes at now.
    openBills_.Recalc(position);
    const int32_t remaining = position.Amount - position.CloseAmount;
    // The amount is held within 0 and what is still open.
    amount = std::clamp(amount, 0, remaining);
    const double price = position.ClosePrice;
    const double difference = position.IsBuy() ? price - position.OpenPrice : position.OpenPrice - price;
    // Profit is amount x Rate x price difference on the side's favourable direction: a buy of
    // 100000 at 1.10000 closed at 1.10250 with Rate 1 gives 250.00.
    const double profit = RoundTo(amount * product->Rate * difference, 2);
    // Lots are amount divided by unit size in integer arithmetic: 150000 over 100000 gives 1.
    const int32_t qty = position.UnitSize > 0 ? amount / position.UnitSize : 0;
    // The close gets its own bill id, returned as the outcome's billId.
    const std::string closeId = NextBillId();
    const double now = NowDateTime();

    TCustHistoryItem item;
    item.FID = static_cast<int32_t>(nextHistoryId_++);
    item.OPENBILLID = position.BillId;
    item.CLOSEBILLID = closeId;
    item.CUSTID = position.CustId;
    item.CustName = position.CustName;
    item.CompId = position.CompId;
    item.SYMBOL = position.Symbol;
    item.ITYPE = position.itype;
    item.QTY = qty;
    item.DUNIT = position.dUnit;
    item.UNITSIZE = position.UnitSize;
    item.AMOUNT = amount;
    item.OPENPRICE = position.OpenPrice;
    item.OPENDT = position.dtOpen;
    item.CLOSEPRICE = price;
    item.CLOSEDT = now;
    item.Stop = position.Stop;
    item.Limit = position.Limit;
    // Pips are the difference in dUnit rounded half-to-even: 0.0025 over 0.0001 gives 25.
    item.PIPS = position.dUnit > 0 ? static_cast<int32_t>(RoundHalfEven(difference / position.dUnit)) : 0;
    item.MTMPL = profit;
    item.Netpl = profit;
    item.LEVERAGE = position.Leverage;
    item.STATE = kStateClosed;
    history_.push_back(item);

    // The result is booked to the balance as a "PL" record that carries the position's details.
    BookFund(customer, "PL", profit, reason, &position);
    if (remaining > 0) {
        // Margin falls in proportion: 1000 on 100000 still open, closing 40000, leaves 600.00.
        position.usedMrg = RoundTo(position.usedMrg * (remaining - amount) / remaining, 2);
    }
    position.CloseAmount += amount;
    position.CloseQty += qty;
    const bool whole = position.CloseAmount >= position.Amount;
    if (whole) {
        position.State = kStateClosed;
    }
    // The copy is taken before DeleteBill, so the push does not read from the removed bill.
    TCustBillItem pushed = position;
    if (whole) {
        openBills_.DeleteBill(position.BillId);
    } else {
        openBills_.Recalc(position);
    }
    Recalc(customer);
    Log("close " + pushed.BillId + " of " + customer.CustId + " (" + reason + "): " + std::to_string(amount) + " at " +
        std::to_string(price) + ", result " + ToText(profit));

    PushBill(pushed, kPushOpenBills);
    PushToCustomer(customer.CustId, kPushHistory, Encode(item));
    PushCustomer(customer.CustId);
    outcome.billId = closeId;
    outcome.price = price;
    return outcome;
}

bool TSimBroker::CloseEveryPosition(TCustomerItem& customer, const char* reason, SessionId session, uint16_t command)
{
    // Ids are collected first, because each close may remove a position from openBills_ while it
    // is walked.
    std::vector<std::string> ids;
    for (int i = 0; i < openBills_.Count(); ++i) {
        if (openBills_.Items(i)->CustId == customer.CustId) {
            ids.push_back(openBills_.Items(i)->BillId);
        }
    }
    for (const std::string& id : ids) {
        TCustBillItem* position = nullptr;
        if (openBills_.FindBill(id, position)) {
            TradeOutcome outcome = ClosePosition(customer, *position, position->Amount - position->CloseAmount, reason);
            PushResult(session, customer.CustId, command, outcome);
        }
    }
    // True when the account had any positions to close.
    return !ids.empty();
}

void TSimBroker::CloseOrder(SessionId session, std::string_view payload)
{
    const std::string custId = *SessionCustomer(session);
    TCustomerItem* customer = FindCustomer(custId);
    TCustBillItem request;
    TradeOutcome outcome;
    TCustBillItem* position = nullptr;
    if (!customer) {
        outcome.messageNumber = 30006;
    } else if (!DecodeWhole(request, payload)) {
        outcome.messageNumber = 30009;
    } else {
        // RefBillId names the position when given, otherwise BillId.
        std::string ref = Trim(request.RefBillId.empty() ? request.BillId : request.RefBillId);
        position = ref.empty() ? nullptr : OwnBill(openBills_, ref, custId);
        if (ref.empty()) {
            outcome.messageNumber = 30004;
        } else if (!position) {
            // A position already closed by this account gives 30010; an unknown one gives 30009.
            bool closed = std::any_of(history_.begin(), history_.end(), [&](const TCustHistoryItem& item) {
                return item.OPENBILLID == ref && item.CUSTID == custId;
            });
            outcome.messageNumber = closed ? 30010 : 30009;
        } else if (request.Amount <= 0 || request.Amount > position->Amount - position->CloseAmount) {
            outcome.messageNumber = 30007;
            position = nullptr;
        }
    }
    if (position) {
        outcome = ClosePosition(*customer, *position, request.Amount, "close");
    }
    PushResult(session, custId, kPushCloseResult, outcome);
    if (outcome.messageNumber == 0) {
        Changed();
    }
}

void TSimBroker::CloseAll(SessionId session, std::string_view payload)
{
    const std::string custId = *SessionCustomer(session);
    TCustomerItem* customer = FindCustomer(custId);
    std::string requested = Trim(payload);
    // Refused with 30013 when the account asks for another account or BatchCloseAll is not 1, and
    // with 30006 when the account is missing; a blank payload means the own account.
    if (!customer || (!requested.empty() && requested != custId) || ParamInt("BatchCloseAll", 0) != 1) {
        TradeOutcome refused;
        refused.messageNumber = customer ? 30013 : 30006;
        PushResult(session, custId, kPushCloseResult, refused);
        return;
    }
    if (CloseEveryPosition(*customer, "close all", session, kPushCloseResult)) {
        Changed();
    }
}

// Unlike a close, a cancel is answered in the reply itself, with the trade result.
TSimBroker::TReply TSimBroker::CancelOrder(SessionId session, std::string_view payload)
{
    const std::string custId = *SessionCustomer(session);
    TCustBillItem request;
    if (!DecodeWhole(request, payload)) {
        return TradeReply({}, 0, 30009);
    }
    std::string billId = Trim(request.BillId);
    if (billId.empty()) {
        return TradeReply({}, 0, 30004);
    }
    TCustBillItem* order = OwnBill(pendingBills_, billId, custId);
    if (!order) {
        // An order of this account that has already filled gives 30011; an unknown one gives
        // 30009.
        const bool filled = OwnBill(openBills_, billId, custId) != nullptr;
        return TradeReply(billId, 0, filled ? 30011 : 30009);
    }
    // The copy, marked cancelled, is what the terminal receives after the order has been removed.
    TCustBillItem pushed = *order;
    pushed.State = kStateCancelled;
    pendingBills_.DeleteBill(billId);
    if (TCustomerItem* customer = FindCustomer(custId)) {
        Recalc(*customer);
    }
    Log("cancel " + billId + " of " + custId);
    PushBill(pushed, kPushPendingBills);
    PushCustomer(custId);
    Changed();
    // The success result carries the order's price.
    return TradeReply(billId, pushed.OpenPrice, 0);
}

TSimBroker::TReply TSimBroker::ModifyOrder(SessionId session, std::string_view payload)
{
    const std::string custId = *SessionCustomer(session);
    TCustBillItem request;
    if (!DecodeWhole(request, payload)) {
        return TradeReply({}, 0, 30009);
    }
    std::string billId = Trim(request.BillId);
    TCustBillItem* bill = OwnBill(openBills_, billId, custId);
    // Open positions are searched first; only a bill not open is looked up among the pending
    // orders.
    const bool pending = bill == nullptr;
    if (pending) {
        bill = OwnBill(pendingBills_, billId, custId);
    }
    if (!bill) {
        return TradeReply(billId, 0, billId.empty() ? 30004 : 30009);
    }
    TProductItem* product = market_.Product(bill->Symbol);
    if (!product) {
        return TradeReply(billId, 0, 30005);
    }
    const bool isBuy = bill->IsBuy();
    const double stop = RoundTo(request.Stop, product->Digit);
    const double limit = RoundTo(request.Limit, product->Digit);
    if (stop < 0 || limit < 0) {
        return TradeReply(billId, 0, 30009);
    }
    // A position's levels keep their distance from the market; a pending order's from its price.
    const double reference = pending ? bill->OpenPrice : (isBuy ? product->Bid : product->Ask);
    // A level that did not change is not rechecked. A position is measured from the price it would
    // close at, e.g. a buy from Bid: Bid 1.10000, StopPips 30, dUnit 0.0001 put a new stop at
    // 1.09700 or lower.
    if (stop != 0 && stop != bill->Stop && !KeepsDistance(*product, isBuy, true, stop, reference)) {
        return TradeReply(billId, 0, 30009);
    }
    if (limit != 0 && limit != bill->Limit && !KeepsDistance(*product, isBuy, false, limit, reference)) {
        return TradeReply(billId, 0, 30009);
    }
    // A level of 0 removes it.
    bill->Stop = stop;
    bill->Limit = limit;
    Log("modify " + billId + " of " + custId + ": stop " + std::to_string(stop) + " limit " + std::to_string(limit));
    PushBill(*bill, pending ? kPushPendingBills : kPushOpenBills);
    Changed();
    return TradeReply(billId, bill->OpenPrice, 0);
}

// ---- the market moves -------------------------------------------------------------------------

bool TSimBroker::FillPending(TCustomerItem& customer, TCustBillItem& order, TradeOutcome& outcome)
{
    // Returns true when the order left the pending orders, filled or cancelled; `outcome` then
    // holds the result.
    TProductItem* product = market_.Product(order.Symbol);
    if (!product) {
        return false;
    }
    const bool isBuy = order.IsBuy();
    const double quote = isBuy ? product->Ask : product->Bid;
    const bool stopEntry = order.stype == "ES";
    // A stop entry buys once the market rises to its price (sells once it falls to it); a limit
    // entry the other way round.
    bool reached =
        (isBuy == stopEntry) ? quote >= order.OpenPrice - kPriceEpsilon : quote <= order.OpenPrice + kPriceEpsilon;
    // A buy stop entry at 1.10500 fills once Ask reaches 1.10500 or more; a buy limit entry once
    // Ask drops to its price or below.
    if (!reached) {
        return false;
    }
    const std::string billId = order.BillId;
    TCustBillItem filled = order;
    // The order is removed before Recalc, so its own pending margin does not count against its
    // fill; without enough usable margin it stays removed and is reported cancelled with 30008.
    pendingBills_.DeleteBill(billId);
    Recalc(customer);
    const double margin = MarginOf(customer, *product, filled.Amount);
    outcome = TradeOutcome{};
    outcome.billId = billId;
    if (margin > customer.usblMrg + kPriceEpsilon) {
        filled.State = kStateCancelled;
        outcome.messageNumber = 30008;
        Log("pending " + billId + " of " + customer.CustId + " cancelled: insufficient margin");
        PushBill(filled, kPushPendingBills);
        return true;
    }
    TCustBillItem* position = openBills_.AddBill(billId);
    filled.State = kStateOpen;
    // A filled order opens at the current quote, not at the price it waited for.
    filled.OpenPrice = quote;
    filled.Price = quote;
    filled.usedMrg = margin;
    filled.dtOpen = NowDateTime();
    position->AssignFrom(filled);
    openBills_.Recalc(*position);
    Recalc(customer);
    outcome.price = quote;
    Log("pending " + billId + " of " + customer.CustId + " filled at " + std::to_string(quote));
    // The same record leaves the pending orders (its state is no longer pending) and joins the
    // open positions.
    PushBill(*position, kPushPendingBills);
    PushBill(*position, kPushOpenBills);
    return true;
}

void TSimBroker::QuotesChanged()
{
    // `touched` collects accounts whose order filled on this call, so the liquidation pass below
    // recalculates them whatever their stored OpenTrades says.
    bool changed = false;
    std::vector<std::string> touched;
    // Pending orders first: a fill may itself reach a stop at once.
    std::vector<std::string> pendingIds;
    // Ids are collected first, since a fill removes the order from pendingBills_ during the walk.
    for (int i = 0; i < pendingBills_.Count(); ++i) {
        pendingIds.push_back(pendingBills_.Items(i)->BillId);
    }
    for (const std::string& id : pendingIds) {
        TCustBillItem* order = nullptr;
        if (!pendingBills_.FindBill(id, order)) {
            continue;
        }
        TCustomerItem* customer = FindCustomer(order->CustId);
        TradeOutcome outcome;
        if (customer && FillPending(*customer, *order, outcome)) {
            // Session 0 sends the fill result to every session of the account.
            PushResult(0, customer->CustId, kPushFillResult, outcome);
            touched.push_back(customer->CustId);
            changed = true;
        }
    }
    // Stop-loss and take-profit.
    std::vector<std::string> openIds;
    for (int i = 0; i < openBills_.Count(); ++i) {
        openIds.push_back(openBills_.Items(i)->BillId);
    }
    for (const std::string& id : openIds) {
        TCustBillItem* position = nullptr;
        if (!openBills_.FindBill(id, position)) {
            continue;
        }
        // Brings the position's ClosePrice to the current quote before the levels are compared.
        openBills_.Recalc(*position);
        const double price = position->ClosePrice;
        const bool isBuy = position->IsBuy();
        bool stopHit = position->Stop > 0 &&
                       (isBuy ? price <= position->Stop + kPriceEpsilon : price >= position->Stop - kPriceEpsilon);
        bool limitHit = position->Limit > 0 &&
                        (isBuy ? price >= position->Limit - kPriceEpsilon : price <= position->Limit + kPriceEpsilon);
        TCustomerItem* customer = FindCustomer(position->CustId);
        // A position without a price is skipped. When both levels are reached the close is logged
        // as a stop-loss.
        if (!customer || (!stopHit && !limitHit) || price <= 0) {
            continue;
        }
        // Automatic closes always close everything still open of the position.
        TradeOutcome outcome = ClosePosition(*customer, *position, position->Amount - position->CloseAmount,
                                             stopHit ? "stop-loss" : "take-profit");
        PushResult(0, customer->CustId, kPushAutoCloseResult, outcome);
        changed = true;
    }
    // Forced liquidation.
    const int forceSell = ParamInt("Account_ForceSell", 70);
    // OpenTrades is the count from the last recalculation; an account showing 0 that was not
    // touched is only recalculated when a scan finds a position of it.
    for (auto& [custId, customer] : customers_) {
        if (customer.OpenTrades == 0 && std::find(touched.begin(), touched.end(), custId) == touched.end()) {
            bool any = false;
            for (int i = 0; i < openBills_.Count() && !any; ++i) {
                any = openBills_.Items(i)->CustId == custId;
            }
            if (!any) {
                continue;
            }
        }
        Recalc(customer);
        // Accounts without used margin are skipped; liquidation runs when the risk ratio falls
        // below the parameter, e.g. 65 against the default 70.
        if (customer.usedMrg <= 0 || customer.GetRiskRatio() >= forceSell) {
            continue;
        }
        Log("liquidating " + custId + ": risk ratio " + ToText(customer.GetRiskRatio()) + "% below " +
            std::to_string(forceSell) + "%");
        CloseEveryPosition(customer, "forced liquidation", 0, kPushAutoCloseResult);
        changed = true;
    }
    if (changed) {
        Changed();
    }
}

// ---- operator ---------------------------------------------------------------------------------

bool TSimBroker::Kick(const std::string& custId, std::string* errorText)
{
    // Fails for an unknown account and for one without a session, with the reason in errorText
    // when given.
    if (!Customer(custId)) {
        if (errorText) {
            *errorText = "unknown account " + custId;
        }
        return false;
    }
    const std::vector<SessionId> targets = CustomerSessions(custId);
    if (targets.empty()) {
        if (errorText) {
            *errorText = "account " + custId + " is not logged in";
        }
        return false;
    }
    for (SessionId id : targets) {
        if (OnPush) {
            // The session stays open but falls back to the logged-out state after the forced end
            // is pushed.
            OnPush(id, kPushForcedEnd, {});
        }
        // The session ends; a further request needs a new log-in.
        auto it = sessions_.find(id);
        if (it != sessions_.end()) {
            it->second.kind = SessionKind::None;
            it->second.id.clear();
        }
    }
    if (TCustomerItem* customer = FindCustomer(custId)) {
        customer->bOnline = 0;
        customer->dtLogout = NowDateTime();
    }
    Log("kicked " + custId);
    return true;
}

bool TSimBroker::Deposit(const std::string& custId, double amount, std::string* errorText)
{
    TCustomerItem* customer = FindCustomer(custId);
    // Refused: an unknown account, or an amount that is not finite, is 0 or exceeds 1e12 in size.
    if (!customer || !std::isfinite(amount) || amount == 0 || std::fabs(amount) > 1e12) {
        if (errorText) {
            *errorText = customer ? "invalid amount" : "unknown account " + custId;
        }
        return false;
    }
    // A withdrawal may not take the balance below 0; open positions and margin are not weighed
    // here.
    if (amount < 0 && customer->Balance + amount < 0) {
        if (errorText) {
            *errorText = "the balance does not cover the withdrawal";
        }
        return false;
    }
    // The sign decides the kind: "DP" for a deposit, "WH" for a withdrawal.
    BookFund(*customer, amount > 0 ? "DP" : "WH", amount, Utf8ToGbk(amount > 0 ? "入金" : "出金"), nullptr);
    Recalc(*customer);
    Log("fund movement " + ToText(amount) + " for " + custId);
    PushCustomer(custId);
    Changed();
    return true;
}

bool TSimBroker::SetParam(const std::string& name, const std::string& value, std::string* errorText)
{
    if (name.empty()) {
        if (errorText) {
            *errorText = "missing parameter name";
        }
        return false;
    }
    TSYSParamItem* found = nullptr;
    // The loop does not stop at a match, so with duplicates the last one of that name is changed.
    for (TSYSParamItem& item : params_) {
        if (EqualsNoCase(item.ParamId, name)) {
            found = &item;
        }
    }
    if (!found) {
        params_.emplace_back();
        found = &params_.back();
        found->ParamId = name;
    }
    found->ParamValue = value;
    // Setting a value always puts the parameter in force.
    found->State = 1;
    // The whole parameter list goes to every logged-in session, company sessions included, as the
    // 2041 reply carries it.
    PushTo(SessionsWhere([](const Session& session) { return session.kind != SessionKind::None; }), 2041,
           EncodeList(params_));
    Log("parameter " + name + " = " + value);
    Changed();
    return true;
}

void TSimBroker::BroadcastMail(const std::string& subject, const std::string& content)
{
    // The mail stays valid for 7 days and goes only to customer sessions open now.
    TMailItem mail = NewMail(subject, content, 7);
    mail.cType = 1;
    std::string payload = Encode(mail);
    const std::vector<SessionId> targets =
        SessionsWhere([](const Session& session) { return session.kind == SessionKind::Customer; });
    PushTo(targets, kPushMails, payload);
    Log("mail to " + std::to_string(targets.size()) + " connections");
}

// ---- state ------------------------------------------------------------------------------------

TSimSnapshot TSimBroker::Snapshot() const
{
    // Accounts come out in map order and bills in collection order; the counters let Restore keep
    // ids from being reused.
    TSimSnapshot snapshot;
    for (const auto& [id, customer] : customers_) {
        snapshot.customers.push_back(Encode(customer));
    }
    for (int i = 0; i < openBills_.Count(); ++i) {
        snapshot.openBills.push_back(Encode(*openBills_.Items(i)));
    }
    for (int i = 0; i < pendingBills_.Count(); ++i) {
        snapshot.pendingBills.push_back(Encode(*pendingBills_.Items(i)));
    }
    snapshot.history = EncodeEach(history_);
    snapshot.funds = EncodeEach(funds_);
    snapshot.params = EncodeEach(params_);
    snapshot.counters = {{"bill", nextBillNo_},
                         {"customer", nextCustNo_},
                         {"fund", nextFundId_},
                         {"history", nextHistoryId_},
                         {"mail", nextMailId_}};
    return snapshot;
}

bool TSimBroker::Restore(const TSimSnapshot& snapshot, std::string* errorText)
{
    // Fills errorText when given and returns false.
    auto fail = [&](const char* what) {
        if (errorText) {
            *errorText = std::string("a stored ") + what + " record does not decode";
        }
        return false;
    };
    std::map<std::string, TCustomerItem> customers;
    for (const std::string& blob : snapshot.customers) {
        TCustomerItem item;
        // An account without an id fails the restore; every account comes back offline, since no
        // session survives.
        if (!DecodeWhole(item, blob) || item.CustId.empty()) {
            return fail("account");
        }
        item.bOnline = 0;
        customers[item.CustId] = item;
    }
    std::vector<TCustBillItem> open;
    std::vector<TCustBillItem> pending;
    std::vector<TCustHistoryItem> history;
    std::vector<TCustFundItem> funds;
    std::vector<TSYSParamItem> params;
    // Everything is decoded before any member changes, so a failure leaves the current state
    // intact.
    if (!DecodeList(snapshot.openBills, open)) {
        return fail("position");
    }
    if (!DecodeList(snapshot.pendingBills, pending)) {
        return fail("order");
    }
    if (!DecodeList(snapshot.history, history)) {
        return fail("trade");
    }
    if (!DecodeList(snapshot.funds, funds)) {
        return fail("fund");
    }
    if (!DecodeList(snapshot.params, params)) {
        return fail("parameter");
    }
    // A snapshot without any account is refused.
    if (customers.empty()) {
        return fail("account");
    }
    customers_ = std::move(customers);
    openBills_.Clear();
    for (const TCustBillItem& bill : open) {
        openBills_.AddBill(bill.BillId)->AssignFrom(bill);
    }
    pendingBills_.Clear();
    for (const TCustBillItem& bill : pending) {
        pendingBills_.AddBill(bill.BillId)->AssignFrom(bill);
    }
    history_ = std::move(history);
    funds_ = std::move(funds);
    // An empty parameter list keeps the current parameters.
    if (!params.empty()) {
        params_ = std::move(params);
    }
    // Counters only move up and a missing counter keeps its value, so new ids stay above the ones
    // already handed out.
    auto counter = [&](const char* name, int64_t& value) {
        auto it = snapshot.counters.find(name);
        if (it != snapshot.counters.end() && it->second > value) {
            value = it->second;
        }
    };
    counter("bill", nextBillNo_);
    counter("customer", nextCustNo_);
    counter("fund", nextFundId_);
    counter("history", nextHistoryId_);
    counter("mail", nextMailId_);
    // Derived fields are recomputed from the restored bills and balances rather than taken from
    // the snapshot.
    for (auto& [id, customer] : customers_) {
        Recalc(customer);
    }
    return true;
}

} // namespace kmx
