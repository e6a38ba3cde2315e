#pragma once

namespace kmx {

// An order ticket that waits for the outcome of the order it sent. TClientTrading hands it every
// trade-result push while it is registered as OrderTicket.
class TOrderResultReceiver
{
public:
    virtual ~TOrderResultReceiver() = default;
    // data: the 24-byte trade result (see TTradeResult).
    virtual void OrderResult(const char* data) = 0;
};

} // namespace kmx
