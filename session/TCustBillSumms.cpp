/*
 * Keeps one summary per symbol and direction over the open positions in CustBills. Rebuild clears
 * the collection and creates a summary for the first bill of each distinct pair. recalc then
 * rescans every bill of that pair to total its figures. RecalcSumm and OnTick only recompute
 * summaries that already exist, so a pair that is new since the last Rebuild gets no summary until
 * Rebuild runs again. Every path takes this collection's lock before that of CustBills.
 */
#include "TCustBillSumms.h"

#include "TCustBills.h"
#include "TextCompare.h"

#include <algorithm>
#include <limits>

namespace kmx {
namespace {

// Amounts come from the server; a sum beyond the int32 range sticks at its limit instead of
// wrapping into a figure of the wrong sign.
int32_t addClamped(int32_t a, int32_t b)
{
    // Adding in 64 bits cannot overflow, so the clamp sees the true sum: 2147483000 + 1000 =
    // 2147484000 becomes 2147483647.
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

TCustBillSumms::TCustBillSumms(TProducts* products, TCustBills* custBills)
    : TQxCollectionOf<TCustBillSummItem>("TCustBillSumms"), Products(products), CustBills(custBills)
{}

bool TCustBillSumms::FindSumm(std::string_view symbol, int32_t itype, TCustBillSummItem*& item)
{
    TQxLock lock(*this);
    for (int i = 0; i < Count(); ++i) {
        TCustBillSummItem* summary = Items(i);
        if (summary->itype == itype && SameTextNoCase(summary->Symbol, symbol)) {
            item = summary;
            return true;
        }
    }
    item = nullptr;
    return false;
}

void TCustBillSumms::Rebuild()
{
    TQxLock lock(*this);
    BeginUpdate();
    Clear();
    if (CustBills) {
        TQxLock billsLock(*CustBills);
        for (int i = 0; i < CustBills->Count(); ++i) {
            const TCustBillItem* bill = CustBills->Items(i);
            TCustBillSummItem* summary = nullptr;
            // recalc already totals every bill of the pair, so later bills of a pair that has a
            // summary add nothing more here.
            if (FindSumm(bill->Symbol, bill->itype, summary)) {
                continue;
            }
            summary = Add();
            summary->Symbol = bill->Symbol;
            summary->itype = bill->itype;
            // CustId comes from the first bill of the pair in collection order.
            summary->CustId = bill->CustId;
            recalc(*summary);
        }
    }
    EndUpdate();
}

void TCustBillSumms::RecalcSumm(std::string_view symbol, int32_t itype)
{
    TQxLock lock(*this);
    TCustBillSummItem* summary = nullptr;
    if (FindSumm(symbol, itype, summary)) {
        recalc(*summary);
    }
}

void TCustBillSumms::recalc(TCustBillSummItem& summary)
{
    // ClosePrice is not reset here, so a summary whose pair has no bills left keeps its last
    // closing price.
    summary.SumQty = 0;
    summary.SumAmount = 0;
    summary.SumOpenPrice = 0;
    summary.SumMTMpl = 0;
    if (!CustBills) {
        return;
    }
    TQxLock billsLock(*CustBills);
    for (int i = 0; i < CustBills->Count(); ++i) {
        const TCustBillItem* bill = CustBills->Items(i);
        if (bill->itype != summary.itype || !SameTextNoCase(bill->Symbol, summary.Symbol)) {
            continue;
        }
        summary.SumQty = addClamped(summary.SumQty, bill->Qty);
        summary.SumAmount = addClamped(summary.SumAmount, bill->Amount);
        // Opening prices are summed as they are, not weighted by quantity.
        summary.SumOpenPrice += bill->OpenPrice;
        summary.SumMTMpl += bill->MTMpl;
        // The closing price of the last matching bill in collection order wins.
        summary.ClosePrice = bill->ClosePrice;
    }
}

void TCustBillSumms::OnTick(const TQuoteRecord& quote)
{
    TQxLock lock(*this);
    // TickChanged is cleared on every quote, so it reports only on this one.
    TickChanged = false;
    const std::string_view symbol = quote.Symbol();
    for (int i = 0; i < Count(); ++i) {
        TCustBillSummItem* summary = Items(i);
        if (SameTextNoCase(summary->Symbol, symbol)) {
            recalc(*summary);
            TickChanged = true;
        }
    }
}

} // namespace kmx
