// The wire order of every business record, computed from its property table, must be the order the
// dealer's server uses; a misspelt, missing or extra property shows up here at once.
#include "TCompParamItem.h"
#include "TCompanyItem.h"
#include "TCustBillItem.h"
#include "TCustBill_Query.h"
#include "TCustFundItem.h"
#include "TCustFundSummItem.h"
#include "TCustFund_Query.h"
#include "TCustHistoryItem.h"
#include "TCustomerItem.h"
#include "TMailItem.h"
#include "TProductItem.h"
#include "TSYSParamItem.h"

#include <gtest/gtest.h>

using namespace kmx;

namespace {

// One record type to check: the table whose WireOrder is joined and compared, and the expected
// names. The record's name serves only as the label printed beside a mismatch.
struct WireOrderCase
{
    const char* record;
    const TPropertyTable* table;
    // Names are separated by one comma and one space, exactly as joinedWireOrder writes them.
    const char* expected;
};

// Every expected list runs in case-insensitive alphabetical order of the property names. A name
// comes before any longer name it begins, as in Balance, Balance_End, Balance_Start. Whole strings
// are compared, so spelling and case count as much as position, and a property added to a record
// must be inserted where that order puts it.
const WireOrderCase kWireOrders[] = {
    {"TProductItem", &TProductItem::StaticProperties(),
     "Ask, bCanClose, bCanOpen, Bid, CanTrade, Comm, COMMCLOSE, Currency, CurrImgIdx, CurrRefSymbol, DAmount, "
     "DesCurency, DesImgIdx, Digit, DSymbol, dUnit, FCOMMCAL, FMarginInit, FMrgCal, FMrgRate, FPipValue, FProfitCal, "
     "HangPips, itype, LimitPips, MRate, Pips, PrmBuy, PRMCAL, PrmSell, Rate, RefSymbol, reserved_1, reserved_2, "
     "reserved_3, reserved_4, reserved_5, reserved_6, Seq, sName, State, StopPips, Symbol"},
    {"TCompParamItem", &TCompParamItem::StaticProperties(),
     "CanTrade, Comm, COMMCLOSE, CompId, FCOMMCAL, PrmBuy, PRMCAL, PrmSell, reserved_1, reserved_2, reserved_3, "
     "reserved_4, reserved_5, reserved_6, Symbol"},
    {"TCustBill_Query", &TCustBill_Query::StaticProperties(),
     "BillState, CompId, CustId, CustiType, dtEnd, dtStart, subCust, Symbol"},
    {"TCustBillItem", &TCustBillItem::StaticProperties(),
     "AlertAlias, AlertEmail, Amount, BillId, Checksum, CloseAmount, ClosePrice, CloseQty, Comm, CompId, CustId, "
     "CustName, dtOpen, dUnit, FId, itype, Leverage, Limit, MTMpl, OpenPrice, pips, Price, Prms, Qty, RefBillId, "
     "ReOpenDt, reserved_1, reserved_2, reserved_3, reserved_4, reserved_5, reserved_6, State, Stop, StopMPips, stype, "
     "Symbol, UnitSize, usedMrg, validDt"},
    {"TCustHistoryItem", &TCustHistoryItem::StaticProperties(),
     "AMOUNT, Checksum, CLOSEBILLID, CLOSEDT, CLOSEPRICE, Comm, CommSett, CompId, CUSTID, CustName, DUNIT, FID, ITYPE, "
     "LEVERAGE, Limit, MTMPL, Netpl, OPENBILLID, OPENDT, OPENPRICE, PIPS, Prms, QTY, reserved_1, reserved_2, "
     "reserved_3, reserved_4, reserved_5, reserved_6, STATE, Stop, SYMBOL, UNITSIZE"},
    {"TCustomerItem", &TCustomerItem::StaticProperties(),
     "Address, Amount, Area, Balance, BankCode, BankName, bCanFund, bCanTrade, bOnline, Checksum, Comm, CommScale, "
     "CompId, Currency, CustId, DefaultQty, dtLogin, dtLogout, dtOpen, Email, Equity, Fax, FirstName, iCustId, IDCard, "
     "IPLogin, itype, LastName, Leverage, MC, MinMC, Mnmt, MnmtScale, Mobile, MTMpl, Netpl, OpenTrades, password, "
     "Prms, Qty, reserved_1, reserved_2, reserved_3, reserved_4, reserved_5, reserved_6, Sale, State, Tel, UnitSize, "
     "usblMrg, usblMrgScale, usedMrg, usedMrgScale"},
    {"TCompanyItem", &TCompanyItem::StaticProperties(),
     "AccountId, Address, CheckSum, CName, Comm, COMMRATE, CompId, CType, CustIdPrefix, dtLogin, dtLogout, dtOpen, "
     "Email, Fax, Grade, HomePage, IPLogin, Linker, Mnmt, Mobile, MrgLimit, MrgLimitRate, MRGRATE, MTMPLRATE, Online, "
     "OrderIdPrefix, Password, PCompID, PCustIdPrefix, POrderIdPrefix, PostCode, QtyList, reserved_1, reserved_2, "
     "reserved_3, reserved_4, reserved_5, reserved_6, ShortName, state, TAXRATE, Tel"},
    {"TCustFund_Query", &TCustFund_Query::StaticProperties(),
     "CompId, CustId, CustiType, dtEnd, dtStart, ProState, stype, SubCust"},
    {"TCustFundItem", &TCustFundItem::StaticProperties(),
     "ACTIVE, AMOUNT, AUTODO, BEFAMOUNT, BILLID, BILLTYPE, CLOSEPRICE, CompId, CUSTID, CustName, DES, DTCLOSE, DTLOG, "
     "DTOPEN, FID, FUNDTYPE, ITYPE, LASTAMOUNT, OPENPRICE, QTY, STYPE, SYMBOL"},
    {"TCustFundSummItem", &TCustFundSummItem::StaticProperties(),
     "Amount_AD, Amount_CF, Amount_DP, Amount_DV, Amount_FC, Amount_PF, Amount_PL, Amount_WH, Balance, Balance_End, "
     "Balance_Start, compid, CompName, CustId, custname, dtEnd, dtStart, Equity, HBillAmount, HBillNum, HBillQty, "
     "iCustId, MTMpl, Sale, usedMrg"},
    {"TSYSParamItem", &TSYSParamItem::StaticProperties(), "ParamId, ParamValue, State"},
    {"TMailItem", &TMailItem::StaticProperties(),
     "content, cType, dt, dtEnd, dtStart, FId, itype, mailfrom, mailto, remark, sendok, state, subject"},
};

// Builds "A, B, C" from the table by putting ", " before every name but the first. An empty table
// gives an empty string, which fails against any expected list.
std::string joinedWireOrder(const TPropertyTable& table)
{
    std::string out;
    // Only the name of each property is used here; the kinds are checked by the DateTime test
    // below.
    for (const TPropInfo& prop : table.WireOrder()) {
        if (!out.empty()) {
            out += ", ";
        }
        out += prop.name;
    }
    return out;
}

} // namespace

TEST(RecordWireOrder, EveryRecordEncodesInTheServersOrder)
{
    // EXPECT_EQ rather than ASSERT_EQ lets the loop go on, so one run reports every table whose
    // order is off, each tagged with its record name.
    for (const WireOrderCase& c : kWireOrders) {
        EXPECT_EQ(joinedWireOrder(*c.table), c.expected) << c.record;
    }
}

TEST(RecordWireOrder, DateTimePropertiesAreEncodedAsDateTime)
{
    // The dataset bridge and the reports format these as dates; a plain Double would show a number.
    const std::pair<const TPropertyTable*, const char*> dates[] = {
        {&TCustBillItem::StaticProperties(), "dtOpen"},    {&TCustBillItem::StaticProperties(), "validDt"},
        {&TCustBill_Query::StaticProperties(), "dtStart"}, {&TCustHistoryItem::StaticProperties(), "CLOSEDT"},
        {&TCustomerItem::StaticProperties(), "dtLogout"},  {&TCompanyItem::StaticProperties(), "dtLogin"},
        {&TCustFundItem::StaticProperties(), "DTLOG"},     {&TCustFundSummItem::StaticProperties(), "dtEnd"},
        {&TCustFund_Query::StaticProperties(), "dtEnd"},   {&TMailItem::StaticProperties(), "dt"},
    };
    // Each pair is a table and one property in it; Find must know the name, and its kind must be
    // DateTime. A misspelt name stops the test at the ASSERT, because reading kind through the
    // null result would crash.
    for (const auto& [table, name] : dates) {
        const TPropInfo* prop = table->Find(name);
        ASSERT_NE(prop, nullptr) << name;
        EXPECT_EQ(prop->kind, TPropKind::DateTime) << name;
    }
}
