#pragma once

// The product and customer the order-ticket tests trade: EURUSD at 1.1000/1.1002 with 4 decimals,
// 10 points of stop and limit distance, and a customer of standard lots at leverage 100.

#include "TCustomerItem.h"
#include "TProductItem.h"

namespace kmx::test {

inline TProductItem TicketProduct()
{
    TProductItem product;
    product.Symbol = "EURUSD";
    product.State = 1;
    product.Bid = 1.1000;
    product.Ask = 1.1002;
    product.dUnit = 0.0001;
    product.Digit = 4;
    product.DAmount = 100000;
    product.StopPips = 10;
    product.LimitPips = 10;
    product.Rate = 1;
    product.MRate = 1.1001;
    return product;
}

inline TCustomerItem TicketCustomer()
{
    TCustomerItem customer;
    customer.CustId = "800001";
    customer.UnitSize = 100000;
    customer.Leverage = 100;
    return customer;
}

} // namespace kmx::test
