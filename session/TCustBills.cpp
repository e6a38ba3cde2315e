/*
 * Holds a customer's open positions or pending orders sorted by BillId and keeps their
 * price-derived figures current. FindBillIndex is the common lookup: a binary search while the
 * sort is on BillId, else a linear scan. AddBill, FindBill and DeleteBill all build on it. Merge
 * applies pushed bills through these calls and then Recalc. OnTick looks up the quote's product
 * once and refreshes every bill of that symbol.
 */
#include "TCustBills.h"

#include "NumberRounding.h"
#include "TProducts.h"
#include "TextCompare.h"

#include <limits>

namespace kmx {
namespace {

constexpr std::string_view kBillIdProperty = "BillId";

int32_t clampToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

} // namespace

TCustBills::TCustBills(uint8_t billKind, TProducts* products, TSYSParams* sysParams)
    : TQxCollectionOf<TCustBillItem>("TCustBills"), BillKind(billKind), Products(products), SysParams(sysParams)
{
    Sorted = 1;
    // The sort on BillId is what lets FindBillIndex use the binary search.
    SortProperty = std::string(kBillIdProperty);
}

bool TCustBills::FindBillIndex(std::string_view billId, int& index)
{
    TQxLock lock(*this);
    if (Sorted && SameTextNoCase(SortProperty, kBillIdProperty)) {
        int low = 0;
        int high = Count() - 1;
        while (low <= high) {
            // Example with the ids "A" and "C" when searching for "B": mid 0 gives "A" < "B", so
            // low becomes 1; mid 1 gives "C" > "B", so high becomes 0 and the loop ends with low
            // 1.
            const int mid = (low + high) / 2;
            const int order = CompareTextNoCase(Items(mid)->BillId, billId);
            if (order < 0) {
                low = mid + 1;
            } else if (order > 0) {
                high = mid - 1;
            } else {
                index = mid;
                return true;
            }
        }
        // low is the first position whose id orders after billId, so inserting there keeps the
        // sort.
        index = low;
        return false;
    }
    for (int i = 0; i < Count(); ++i) {
        if (SameTextNoCase(Items(i)->BillId, billId)) {
            index = i;
            return true;
        }
    }
    index = Count();
    return false;
}

bool TCustBills::FindBill(std::string_view billId, TCustBillItem*& item)
{
    TQxLock lock(*this);
    int index = 0;
    item = FindBillIndex(billId, index) ? Items(index) : nullptr;
    return item != nullptr;
}

TCustBillItem* TCustBills::AddBill(std::string_view billId)
{
    TQxLock lock(*this);
    int index = 0;
    // The result is ignored, so an id that is already present gets a second bill. Merge calls
    // FindBill first to avoid that.
    FindBillIndex(billId, index);
    TCustBillItem* bill = Insert(index);
    bill->BillId = std::string(billId);
    return bill;
}

bool TCustBills::DeleteBill(std::string_view billId)
{
    TQxLock lock(*this);
    int index = 0;
    if (FindBillIndex(billId, index)) {
        Delete(index);
    }
    // Reports true whether or not a bill was removed.
    return true;
}

void TCustBills::Merge(const TQxCollectionOf<TCustBillItem>& source)
{
    TQxLock lock(*this);
    BeginUpdate();
    for (int i = 0; i < source.Count(); ++i) {
        const TCustBillItem* pushed = source.Items(i);
        // A pushed bill in any state other than this collection's live state removes the bill with
        // that id.
        if (pushed->State != LiveState()) {
            DeleteBill(pushed->BillId);
            continue;
        }
        TCustBillItem* bill = nullptr;
        if (!FindBill(pushed->BillId, bill)) {
            bill = AddBill(pushed->BillId);
        }
        // AssignTo copies the pushed fields first; Recalc then replaces the price-derived figures
        // with ones from the current product prices.
        pushed->AssignTo(*bill);
        Recalc(*bill);
    }
    EndUpdate();
}

void TCustBills::Recalc(TCustBillItem& bill)
{
    const TProductItem* product = Products ? Products->ProductBySymbol(bill.Symbol) : nullptr;
    if (product) {
        recalcWith(bill, *product);
    }
}

void TCustBills::recalcWith(TCustBillItem& bill, const TProductItem& product)
{
    // A buy closes at Bid and a sell at Ask.
    bill.ClosePrice = bill.IsBuy() ? product.Bid : product.Ask;
    // Only the part not yet closed is valued.
    const double remaining = static_cast<double>(bill.Amount) - bill.CloseAmount;
    bill.PointValue = remaining * bill.dUnit * product.Rate;
    // Example: a buy opened at 1.1000 with Bid 1.1010 gives a difference of 0.0010; with dUnit
    // 0.0001 that is 10 points.
    const double difference = bill.IsBuy() ? bill.ClosePrice - bill.OpenPrice : bill.OpenPrice - bill.ClosePrice;
    // A bill without a price point cannot be counted in points; its USD result still is.
    bill.pips = bill.dUnit != 0 ? clampToInt32(RoundHalfEven(difference / bill.dUnit)) : 0;
    // Example: 100000 remaining at Rate 1 with a difference of 0.0010 gives an MTMpl of 100.
    bill.MTMpl = remaining * product.Rate * difference;
    // Set on every recompute, including calls from Recalc and Merge.
    TickChanged = true;
}

void TCustBills::OnTick(const TQuoteRecord& quote)
{
    TQxLock lock(*this);
    TickChanged = false;
    const std::string_view symbol = quote.Symbol();
    // Every bill of the quote's symbol has the same product; look it up once per quote.
    const TProductItem* product = nullptr;
    bool productLooked = false;
    for (int i = 0; i < Count(); ++i) {
        TCustBillItem* bill = Items(i);
        if (!SameTextNoCase(bill->Symbol, symbol)) {
            continue;
        }
        if (!productLooked) {
            product = Products ? Products->ProductBySymbol(symbol) : nullptr;
            productLooked = true;
        }
        if (!product) {
            // An unknown product leaves every bill of the symbol unchanged.
            return;
        }
        if (BillKind == kOpenPositions) {
            recalcWith(*bill, *product);
        } else {
            // A pending buy would fill at Ask and a sell at Bid, the opposite of an open
            // position's closing side.
            bill->ClosePrice = bill->IsBuy() ? product->Ask : product->Bid;
        }
    }
}

} // namespace kmx
