#include "TCloseOrder.h"

#include "TCustomerItem.h"

#include <cmath>

namespace kmx {

TCustBillItem
TCloseOrder::CloseBill(const TCustBillItem& position, const TCustomerItem& customer, double shownQty, int32_t reserved)
{
    TCustBillItem bill = position;
    const double lotFactor = customer.GetLotFactor();
    bill.FId = 0;
    bill.BillId.clear();
    bill.stype = "CT";
    bill.reserved_1 = reserved;
    bill.itype = position.itype == 0 ? 1 : 0;
    bill.Qty = lotFactor > 0 ? int32_t(std::lround(shownQty / lotFactor)) : 0;
    bill.CloseQty = 0;
    bill.Amount = bill.Qty * position.UnitSize;
    bill.CloseAmount = 0;
    bill.RefBillId = position.BillId;
    return bill;
}

double TCloseOrder::OpenLots(const TCustBillItem& position, const TCustomerItem& customer)
{
    return (position.Qty - position.CloseQty) * customer.GetLotFactor();
}

} // namespace kmx
