/*
 * Builds the report datasets from the session's state and from server queries. Each build first
 * clears the previous datasets, then creates one table per dataset in an in-memory database opened
 * under a connection name unique to this object. A table's field types are taken from a sample
 * record's properties. FillCommon runs first in both builds and writes the company, the customer
 * and the period's fund summary; each build then adds its own lists. List rows are sorted by a
 * date column before they are appended, and their symbol column is overwritten with the product's
 * display name.
 */
#include "TReportData.h"

#include "GbkText.h"
#include "TAppDM.h"
#include "TCustBillItem.h"
#include "TCustBill_Query.h"
#include "TCustBills.h"
#include "TCustFundItem.h"
#include "TCustFundSummItem.h"
#include "TCustFundSumms.h"
#include "TCustFund_Query.h"
#include "TCustFunds.h"
#include "TCustHistoryItem.h"
#include "TCustHistorys.h"
#include "TRecord.h"

#include <QSqlDatabase>

#include <algorithm>
#include <atomic>

namespace kmx {

namespace {

constexpr int kAnyCustomerType = -1;
constexpr int kAnyBillState = -1;
constexpr int kWithSubCustomers = 1;
// This must match the "TradeNum" entries at the end of kBillColumns and kHistoryColumns, because
// AddRow writes the lots under this name.
const QString kTradeNum = QStringLiteral("TradeNum");

// The columns of each dataset, in order; the number is the text width in bytes (0 for columns
// whose type follows the record's property).
using Columns = std::vector<std::pair<const char*, int>>;

// The width only matters for a column the record has no property for: FieldFor then uses it to
// choose Text over Float. The width itself is never passed to the dataset.
const Columns kBillColumns = {
    {"FId", 0},         {"BillId", 20},      {"CustId", 20},    {"Symbol", 20},  {"itype", 0},      {"stype", 4},
    {"Qty", 0},         {"CloseQty", 0},     {"dUnit", 0},      {"UnitSize", 0}, {"Amount", 0},     {"CloseAmount", 0},
    {"OpenPrice", 0},   {"Stop", 0},         {"ClosePrice", 0}, {"pips", 0},     {"Comm", 0},       {"Prms", 0},
    {"MTMpl", 0},       {"Leverage", 0},     {"usedMrg", 0},    {"Price", 0},    {"dtOpen", 0},     {"StopMPips", 0},
    {"AlertAlias", 50}, {"AlertEmail", 100}, {"ReOpenDt", 0},   {"validDt", 0},  {"RefBillId", 20}, {"State", 0},
    {"TradeNum", 0}};

// If the history record has no TradeNum property, the width of 0 makes that column a Float field,
// which AddRow fills with the lots.
const Columns kHistoryColumns = {
    {"FId", 0},        {"OPENBILLID", 20}, {"CLOSEBILLID", 20}, {"CustId", 20},  {"Symbol", 20},   {"itype", 0},
    {"Qty", 0},        {"dUnit", 0},       {"UnitSize", 0},     {"Amount", 0},   {"OpenPrice", 0}, {"OPENDT", 0},
    {"CLOSEPRICE", 0}, {"CLOSEDT", 0},     {"Stop", 0},         {"Limit", 0},    {"pips", 0},      {"MTMpl", 0},
    {"Comm", 0},       {"Prms", 0},        {"Netpl", 0},        {"LEVERAGE", 0}, {"STATE", 0},     {"TradeNum", 0}};

const Columns kCustomerColumns = {
    {"CustId", 20},   {"itype", 0},        {"CompId", 20},  {"FirstName", 20},   {"LastName", 20}, {"IDCard", 20},
    {"BankName", 50}, {"BankCode", 50},    {"Tel", 50},     {"Fax", 50},         {"Email", 50},    {"Mobile", 50},
    {"Area", 20},     {"Address", 100},    {"State", 0},    {"bOnline", 0},      {"CommScale", 0}, {"MnmtScale", 0},
    {"dtOpen", 0},    {"dtLogin", 0},      {"dtLogout", 0}, {"IPLogin", 20},     {"Currency", 20}, {"UnitSize", 0},
    {"Leverage", 0},  {"DefaultQty", 0},   {"Balance", 0},  {"Equity", 0},       {"Qty", 0},       {"Amount", 0},
    {"usedMrg", 0},   {"usedMrgScale", 0}, {"usblMrg", 0},  {"usblMrgScale", 0}, {"MC", 0},        {"MinMC", 0},
    {"Comm", 0},      {"Mnmt", 0},         {"Prms", 0},     {"MTMpl", 0},        {"Netpl", 0},     {"OpenTrades", 0}};

const Columns kCompanyColumns = {{"CompId", 20},        {"PCompID", 20},     {"Grade", 0},         {"CName", 100},
                                 {"ShortName", 100},    {"HomePage", 100},   {"Email", 100},       {"Address", 100},
                                 {"PostCode", 10},      {"Fax", 50},         {"Tel", 20},          {"Linker", 20},
                                 {"Mobile", 50},        {"Comm", 0},         {"Mnmt", 0},          {"PCustIdPrefix", 2},
                                 {"POrderIdPrefix", 2}, {"CustIdPrefix", 2}, {"OrderIdPrefix", 2}, {"state", 0}};

const Columns kFundListColumns = {{"FId", 0},    {"CustId", 20},    {"BillId", 20},    {"Symbol", 10}, {"itype", 0},
                                  {"Qty", 0},    {"OpenPrice", 0},  {"ClosePrice", 0}, {"dtOpen", 0},  {"dtClose", 0},
                                  {"stype", 10}, {"Fundtype", 10},  {"BillType", 10},  {"des", 20},    {"BefAmount", 0},
                                  {"Amount", 0}, {"LastAmount", 0}, {"dtLog", 0},      {"autodo", 0},  {"Active", 0}};

const Columns kFundSummaryColumns = {
    {"iCustId", 0},   {"CustId", 20},       {"compid", 20},   {"CompName", 100}, {"custname", 100},  {"dtStart", 0},
    {"dtEnd", 0},     {"Balance_Start", 0}, {"Amount_DP", 0}, {"Amount_WH", 0},  {"Amount_PL", 0},   {"Amount_CF", 0},
    {"Amount_PF", 0}, {"Amount_FC", 0},     {"Amount_AD", 0}, {"Amount_DV", 0},  {"Balance_End", 0}, {"Balance", 0},
    {"Equity", 0},    {"usedMrg", 0},       {"MTMpl", 0}};

bool IsPasswordColumn(const char* name)
{
    // Any column whose name contains "password", in any letter case, is dropped; for example,
    // "Password" or "TradePassword".
    QString lower = QString::fromLatin1(name).toLower();
    return lower.contains(QStringLiteral("password"));
}

// The dataset field for a column: the type of the record's property of that name.
TDataSet::FieldDef FieldFor(const TRecord& sample, const char* name, int textBytes)
{
    TDataSet::FieldDef field;
    field.name = QString::fromLatin1(name);
    const TPropInfo* prop = sample.Properties().Find(name);
    if (!prop) {
        // With no matching property, a named width means text and a width of 0 means a number.
        field.type = textBytes > 0 ? TDataSet::FieldType::Text : TDataSet::FieldType::Float;
    } else if (prop->kind == TPropKind::Bool || prop->kind == TPropKind::Enum) {
        field.type = TDataSet::FieldType::Boolean;
    } else if (IsOrdinalKind(prop->kind)) {
        field.type = TDataSet::FieldType::Integer;
    } else if (IsFloatKind(prop->kind)) {
        field.type = TDataSet::FieldType::Float;
    } else {
        field.type = TDataSet::FieldType::Text;
    }
    return field;
}

// Items ordered by a date-time property, oldest first; equal times keep their order.
template <class Collection>
std::vector<const TRecord*> SortedBy(const Collection& items, const char* property)
{
    // The rows point into the collection, so they are valid only while that collection lives and
    // is unchanged.
    std::vector<const TRecord*> rows;
    for (int i = 0; i < items.Count(); ++i) {
        rows.push_back(items.Items(i));
    }
    if (!rows.empty()) {
        // The property is looked up on the first row only. If it is missing, the rows keep the
        // collection's order unsorted.
        const TPropInfo* prop = rows.front()->Properties().Find(property);
        if (prop) {
            std::stable_sort(rows.begin(), rows.end(), [prop](const TRecord* a, const TRecord* b) {
                // Date-times are compared as numbers, so an earlier time sorts first. The stable
                // sort keeps equal times in collection order.
                return a->GetFloat(*prop) < b->GetFloat(*prop);
            });
        }
    }
    return rows;
}

} // namespace

TReportData::TReportData(TAppDM& app) : app_(app)
{
    // The shared atomic counter gives every instance its own connection name, such as
    // "kmx_report_1" then "kmx_report_2", even when instances are built on different threads.
    static std::atomic<int> counter{0};
    connectionName_ = QStringLiteral("kmx_report_%1").arg(++counter);
    database_ = TDataSet::OpenMemoryDatabase(connectionName_);
}

TReportData::~TReportData()
{
    // The datasets go first and the database handle is reset next, so no object still refers to
    // the connection when removeDatabase closes it.
    dataSets_.clear();
    database_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
}

bool TReportData::Fail(std::string* errorText, const QString& text)
{
    // The error text is handed back as a GBK byte string, matching the other texts.
    if (errorText) {
        *errorText = QStringToGbk(text);
    }
    // Always returns false, so callers can report an error and fail in one step.
    return false;
}

TDataSet* TReportData::DataSet(const QString& name) const
{
    const auto found = dataSets_.find(name);
    return found == dataSets_.end() ? nullptr : found->second.get();
}

std::vector<QString> TReportData::DataSetNames() const
{
    std::vector<QString> names;
    // Names come out in the map's QString order, not in the order the datasets were created.
    for (const auto& [name, dataSet] : dataSets_) {
        names.push_back(name);
    }
    return names;
}

TDataSet* TReportData::NewDataSet(const QString& name,
                                  const TRecord& sample,
                                  const std::vector<Column>& columns,
                                  std::string* errorText)
{
    std::vector<TDataSet::FieldDef> fields;
    for (const Column& column : columns) {
        if (!IsPasswordColumn(column.first)) {
            fields.push_back(FieldFor(sample, column.first, column.second));
        }
    }
    auto dataSet = std::make_unique<TDataSet>(database_, name);
    QString error;
    // On failure the new dataset is discarded and any existing dataset of the same name stays. On
    // success, the new one replaces it.
    if (!dataSet->Create(fields, &error)) {
        Fail(errorText, error);
        return nullptr;
    }
    TDataSet* result = dataSet.get();
    dataSets_[name] = std::move(dataSet);
    return result;
}

bool TReportData::AddRow(TDataSet& dataSet, const TRecord& record, const char* symbolColumn, const double* tradeNum)
{
    // Returns false before Post when the row cannot be started or filled from the record.
    if (!dataSet.Append() || !dataSet.SaveRecord(record)) {
        return false;
    }
    if (symbolColumn) {
        // The record's symbol is read as text and replaced by its display name; an unknown symbol
        // keeps its own text.
        const std::string symbol = record.GetPropAsText(symbolColumn);
        dataSet.SetField(QString::fromLatin1(symbolColumn),
                         QByteArray::fromStdString(app_.Products.GetSymbolName(symbol)));
    }
    if (tradeNum) {
        dataSet.SetField(kTradeNum, *tradeNum);
    }
    return dataSet.Post();
}

bool TReportData::FillCommon(TDateTime startDate, TDateTime endDate, std::string* errorText)
{
    // Cleared first, so a build that fails midway leaves only the datasets it managed to create.
    dataSets_.clear();
    StartDate = startDate;
    EndDate = endDate;
    auto columns = [](const Columns& list) { return list; };

    // The company and the customer come from the session's own records, one row each.
    TDataSet* company = NewDataSet(QStringLiteral("DBCompany"), app_.RootCompany, columns(kCompanyColumns), errorText);
    TDataSet* customer = NewDataSet(QStringLiteral("DBCustomer"), app_.Customer, columns(kCustomerColumns), errorText);
    if (!company || !customer || !AddRow(*company, app_.RootCompany, nullptr, nullptr) ||
        !AddRow(*customer, app_.Customer, nullptr, nullptr)) {
        // An error text already set by NewDataSet is kept; otherwise the generic "report dataset"
        // is reported. Either way the result is false.
        return errorText && !errorText->empty() ? false : Fail(errorText, QStringLiteral("report dataset"));
    }

    TCustFund_Query query;
    query.CustId = app_.Customer.CustId;
    query.CompId = app_.Customer.CompId;
    query.CustiType = app_.Customer.itype;
    query.SubCust = kWithSubCustomers;
    query.dtStart = startDate;
    query.dtEnd = endDate;
    TCustFundSumms summs;
    // On a failed query, the company and customer datasets created above remain.
    if (!app_.ClientTrading.QueryCustFundSumms(query, summs, errorText)) {
        return false;
    }
    TCustFundSummItem sample;
    TDataSet* summary = NewDataSet(QStringLiteral("DBFundSummary"), sample, columns(kFundSummaryColumns), errorText);
    if (!summary) {
        return false;
    }
    for (int i = 0; i < summs.Count(); ++i) {
        // AddRow's result is ignored: a row that fails is left out and the build still succeeds.
        AddRow(*summary, *summs.Items(i), nullptr, nullptr);
    }
    return true;
}

bool TReportData::BuildAccountReport(TDateTime startDate, TDateTime endDate, std::string* errorText)
{
    if (!FillCommon(startDate, endDate, errorText)) {
        return false;
    }
    TCustBill_Query query;
    query.CustId = app_.Customer.CustId;
    query.CompId = app_.Customer.CompId;
    // Unlike the fund queries, this one passes -1 for the customer type and the bill state instead
    // of the customer's itype.
    query.CustiType = kAnyCustomerType;
    query.subCust = kWithSubCustomers;
    query.BillState = kAnyBillState;
    query.dtStart = startDate;
    query.dtEnd = endDate;
    TCustHistorys historys;
    if (!app_.ClientTrading.QueryCustHistorys(query, historys, errorText)) {
        return false;
    }
    TCustHistoryItem historySample;
    TDataSet* history = NewDataSet(QStringLiteral("DBHistoryList"), historySample, kHistoryColumns, errorText);
    if (!history) {
        return false;
    }
    // Closed trades come out oldest close first, with their lots computed from the history row's
    // AMOUNT.
    for (const TRecord* row : SortedBy(historys, "CLOSEDT")) {
        const auto& item = static_cast<const TCustHistoryItem&>(*row);
        const double lots = app_.Products.GetTradeNum(item.SYMBOL, item.AMOUNT);
        AddRow(*history, item, "Symbol", &lots);
    }

    TCustBillItem billSample;
    // Open positions and pending orders share one sample record and one column list.
    const std::pair<const char*, TCustBills*> bills[] = {{"DBCustBills", &app_.CustBills},
                                                         {"DBCustPendBills", &app_.CustPendBills}};
    for (const auto& [name, collection] : bills) {
        TDataSet* dataSet = NewDataSet(QString::fromLatin1(name), billSample, kBillColumns, errorText);
        if (!dataSet) {
            return false;
        }
        // Pointer identity decides which list is the open positions.
        const bool open = collection == &app_.CustBills;
        for (const TRecord* row : SortedBy(*collection, "dtOpen")) {
            const auto& bill = static_cast<const TCustBillItem&>(*row);
            // Open positions count only the remaining amount: Amount 300000 with CloseAmount
            // 100000 and DAmount 100000 gives 2 lots. Pending orders count their full Amount.
            const double lots =
                app_.Products.GetTradeNum(bill.Symbol, open ? bill.Amount - bill.CloseAmount : bill.Amount);
            AddRow(*dataSet, bill, "Symbol", &lots);
        }
    }
    return true;
}

bool TReportData::BuildTradeReport(TDateTime startDate, TDateTime endDate, std::string* errorText)
{
    if (!FillCommon(startDate, endDate, errorText)) {
        return false;
    }
    TCustFund_Query query;
    query.CustId = app_.Customer.CustId;
    query.CompId = app_.Customer.CompId;
    query.CustiType = app_.Customer.itype;
    query.SubCust = kWithSubCustomers;
    query.dtStart = startDate;
    query.dtEnd = endDate;
    TCustFunds funds;
    if (!app_.ClientTrading.QueryCustFunds(query, funds, errorText)) {
        return false;
    }
    TCustFundItem sample;
    TDataSet* list = NewDataSet(QStringLiteral("DBFundList"), sample, kFundListColumns, errorText);
    if (!list) {
        return false;
    }
    // Fund movements are sorted by DTLOG and get display names but no TradeNum.
    for (const TRecord* row : SortedBy(funds, "DTLOG")) {
        AddRow(*list, *row, "Symbol", nullptr);
    }
    return true;
}

} // namespace kmx
