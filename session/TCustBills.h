#pragma once

#include "TCustBillItem.h"
#include "TQxCollection.h"

#include <cstdint>
#include <string_view>

namespace kmx {

class TProductItem;
class TProducts;
class TSYSParams;

// The customer's open positions (kind 0) or pending orders (kind 1), kept sorted by BillId. As an
// observer of the quote stream it keeps each bill's closing price current; for open positions also
// the floating result in points and in USD.
class TCustBills : public TQxCollectionOf<TCustBillItem>
{
public:
    static constexpr uint8_t kOpenPositions = 0;
    static constexpr uint8_t kPendingOrders = 1;
    // The State of a live bill of either kind.
    static constexpr int32_t kStateOpen = 1;
    static constexpr int32_t kStatePending = 2;

    explicit TCustBills(uint8_t billKind, TProducts* products = nullptr, TSYSParams* sysParams = nullptr);

    const uint8_t BillKind;
    // Not owned.
    TProducts* Products;
    TSYSParams* SysParams;
    // Whether the last quote (or Recalc) changed a bill's figures.
    bool TickChanged = false;

    // The State a bill of this collection has while it is live: 1 open, 2 pending.
    int32_t LiveState() const { return BillKind == kOpenPositions ? kStateOpen : kStatePending; }

    // Under the lock: binary search while the collection is sorted by BillId (as created), else the
    // first match of a scan; case-insensitive. When nothing matches, index is where the bill would
    // be inserted (the end when not sorted).
    bool FindBill(std::string_view billId, TCustBillItem*& item);
    bool FindBillIndex(std::string_view billId, int& index);
    // A new bill at its sorted place (at the end when not sorted) with BillId set.
    TCustBillItem* AddBill(std::string_view billId);
    // Removes the bill if present; always succeeds.
    bool DeleteBill(std::string_view billId);

    // Applies pushed bills in order: a bill in this collection's live state replaces the one of the
    // same BillId (or is added at its place) and is recomputed; any other state removes that bill.
    void Merge(const TQxCollectionOf<TCustBillItem>& source);

    // Closing price, point value, points and floating USD result of a bill from its product's
    // current prices; nothing happens when the product is unknown.
    void Recalc(TCustBillItem& bill);

    // Open positions: recomputes every bill of the quote's symbol (TickChanged when any). Pending
    // orders: sets each one's closing price to the price it would fill at now (TickChanged stays
    // false).
    void OnTick(const TQuoteRecord& quote) override;

private:
    void recalcWith(TCustBillItem& bill, const TProductItem& product);
};

} // namespace kmx
