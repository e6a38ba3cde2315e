// The quote stream's frame handler over arbitrary message data, with the session's observers behind
// it: no input may crash, hang or read outside the frame.
#include "DebugLog.h"
#include "TCustBillSumms.h"
#include "TCustBills.h"
#include "TProducts.h"
#include "TTickContainer.h"

#include <cstddef>
#include <cstdint>

using namespace kmx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TProducts products;
    static TCustBills positions(TCustBills::kOpenPositions, &products);
    static TCustBillSumms summs(&products, &positions);
    static TTickContainer* container = [] {
        const char* symbols[] = {"EURUSD", "USDJPY", "EURJPY", "XAUUSD"};
        const int kinds[] = {1, 2, 3, 4};
        // Malformed frames are logged; a smoke run must not fill the disk with the lines.
        SetLogFileName("/dev/null");
        auto* c = new TTickContainer;
        for (int i = 0; i < 4; ++i) {
            TProductItem* p = products.Add();
            p->Symbol = symbols[i];
            p->itype = kinds[i];
            p->Digit = i == 0 ? 4 : 2;
            p->RefSymbol = "USDJPY";
            p->CurrRefSymbol = "EURUSD";
            TCustBillItem* b = positions.AddBill(std::string("B") + symbols[i]);
            b->Symbol = symbols[i];
            b->Amount = 100000;
            b->dUnit = i == 0 ? 0.0001 : 0.01;
            b->itype = i % 2;
            c->AddSymbol(symbols[i], symbols[i], b->dUnit, 2);
        }
        summs.Rebuild();
        c->AddObserver(&products);
        c->AddObserver(&positions);
        c->AddObserver(&summs);
        c->Active = true;
        return c;
    }();
    // The first two bytes choose the message type as the link's header would.
    uint16_t msgType = TTickContainer::kQuoteMsgType;
    if (size >= 1 && (data[0] & 1)) {
        msgType = static_cast<uint16_t>(data[0] | (size >= 2 ? data[1] << 8 : 0));
    }
    container->OnIPClientRecvDataX(container->Client(), QString(), 0, msgType,
                                   reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    return 0;
}
