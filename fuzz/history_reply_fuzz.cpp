// Feeds arbitrary history replies to the chart's bar list: any bytes end in an ignored reply or
// a loaded, sorted list, never a crash or a read outside the reply.
#include "TChartDataContainer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kmx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TChartDataContainer* container = [] {
        auto* c = new TChartDataContainer;
        c->Now = [] { return int64_t{1765800000}; };
        c->Symbol = "EURUSD";
        return c;
    }();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // The request follows whatever the reply echoes, so the bar walk is reached.
    if (size >= THistoryRequest::kSize) {
        container->SetRequest(THistoryRequest::Make(THistoryRequest::SymbolOf(bytes.data()),
                                                    THistoryRequest::PeriodOf(bytes.data()), 5, -5));
    }
    container->ReceiveHistory(bytes.data(), bytes.size());
    for (int i = 1; i < container->Count(); ++i) {
        if (container->Items(i - 1)->BarTime > container->Items(i)->BarTime) {
            std::abort();
        }
    }
    TQuoteRecord tick;
    tick.SetSymbol("EURUSD");
    tick.bid = 1.1;
    tick.time = static_cast<int32_t>(size * 977);
    container->UpdateTick(tick);
    return 0;
}
