#pragma once

#include "DateTimeUtils.h"
#include "TDataSet.h"

#include <QSqlDatabase>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kmx {

class TAppDM;
class TCollectionItemEx;
class TRecord;

// The datasets of the two account reports, as tables of a private in-memory SQLite database:
// the account report "DBCompany", "DBCustomer", "DBFundSummary", "DBHistoryList", "DBCustBills",
// "DBCustPendBills"; the trade report "DBCompany", "DBCustomer", "DBFundSummary", "DBFundList".
// Symbol columns hold the product's display name, bill and history datasets an added "TradeNum"
// with the lots. Password properties never reach a dataset. Texts stay GBK byte strings.
class TReportData
{
public:
    explicit TReportData(TAppDM& app);
    ~TReportData();
    TReportData(const TReportData&) = delete;
    TReportData& operator=(const TReportData&) = delete;

    // Queries the period's fund summary and closed trades (account report) or fund movements
    // (trade report) and fills the datasets; false with the failing query's text.
    bool BuildAccountReport(TDateTime startDate, TDateTime endDate, std::string* errorText);
    bool BuildTradeReport(TDateTime startDate, TDateTime endDate, std::string* errorText);

    // The report variables "startdt" and "enddt".
    TDateTime StartDate = 0;
    TDateTime EndDate = 0;

    // The datasets of the last build, by name; null for another name.
    TDataSet* DataSet(const QString& name) const;
    std::vector<QString> DataSetNames() const;

private:
    // A column's name and its text width in bytes (0: typed as the record's property).
    using Column = std::pair<const char*, int>;

    TDataSet*
    NewDataSet(const QString& name, const TRecord& sample, const std::vector<Column>& columns, std::string* errorText);
    bool AddRow(TDataSet& dataSet, const TRecord& record, const char* symbolColumn, const double* tradeNum);
    bool FillCommon(TDateTime startDate, TDateTime endDate, std::string* errorText);
    bool Fail(std::string* errorText, const QString& text);

    TAppDM& app_;
    QString connectionName_;
    QSqlDatabase database_;
    std::map<QString, std::unique_ptr<TDataSet>> dataSets_;
};

} // namespace kmx
