// The practice server's request handling over arbitrary messages from a logged-in customer, then a
// quote round: no input may crash, hang or read outside the message. The first byte picks the
// command word (so every handler is reached), the rest is the payload; one command byte asks for
// bar history with the payload as the request block.
#include "PasswordDigest.h"
#include "THistoryRequest.h"
#include "TSerializer.h"
#include "TSimBroker.h"
#include "TSimMarket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace kmx;

namespace {

constexpr uint16_t kCommands[] = {20,   301,  303,  306,  307,  322,  323,  2001, 2012, 2041,  2501, 5203,
                                  5205, 5301, 5304, 5307, 6001, 6003, 6021, 6022, 6501, 65535, 4321};
constexpr int64_t kNow = 1765000000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    TSimMarket market(1);
    const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t pick = data[0] % (std::size(kCommands) + 1);
    if (pick == std::size(kCommands)) {
        char block[THistoryRequest::kSize] = {};
        std::memcpy(block, payload.data(), std::min(payload.size(), sizeof block));
        std::string symbol(THistoryRequest::SymbolOf(block));
        volatile size_t bars = market.History(symbol, THistoryRequest::PeriodOf(block), kNow).size();
        (void)bars;
        return 0;
    }
    TSimBroker broker(market);
    broker.Clock = [] { return kNow; };
    size_t pushed = 0;
    broker.OnPush = [&](TSimBroker::SessionId, uint16_t, const std::string& bytes) { pushed += bytes.size(); };
    TCustomerItem login;
    login.CustId = "800001";
    login.password = PasswordDigest("demo");
    std::string record;
    TSerializer::Encode(login, record);
    TSimBroker::TReply reply;
    broker.HandleRequest(1, 306, record, reply);
    broker.AfterReply();
    broker.HandleRequest(1, kCommands[pick], payload, reply);
    broker.AfterReply();
    broker.QuotesChanged();
    broker.SessionClosed(1);
    return 0;
}
