/*
 * Times two paths of TChartDataContainer: taking in a whole history reply of 1489 bars, and
 * folding a stream of ticks into the newest bar. fullReply builds the reply bytes once: a request
 * header followed by 44-byte records, each a 32-bit time and four doubles, with times 60 seconds
 * apart. Each benchmark fixes the container's clock through Now and calls SetRequest with the same
 * parameters as the header before any data arrives.
 */
#include "TChartDataContainer.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace kmx;

namespace {

std::string fullReply()
{
    THistoryRequest header = THistoryRequest::Make("EURUSD", 1, 5, -5);
    std::string bytes(header.bytes.data(), header.bytes.size());
    const uint32_t start = static_cast<uint32_t>(UnixFromCivil(2026, 12, 1));
    for (uint32_t i = 0; i < 1489; ++i) {
        char record[44] = {};
        // Newest first, as a server may send them: the sort has work to do.
        uint32_t time = start + (1488 - i) * 60;
        double prices[4] = {1.1 + i * 1e-5, 1.09, 1.12, 1.105};
        std::memcpy(record, &time, 4);
        std::memcpy(record + 4, prices, sizeof prices);
        bytes.append(record, 44);
    }
    return bytes;
}

} // namespace

static void BM_ReceiveHistory1489Bars(benchmark::State& state)
{
    std::string reply = fullReply();
    TChartDataContainer c;
    c.Now = [] { return UnixFromCivil(2026, 12, 15); };
    c.SetRequest(THistoryRequest::Make("EURUSD", 1, 5, -5));
    for (auto _ : state) {
        c.ReceiveHistory(reply.data(), reply.size());
        benchmark::DoNotOptimize(c.Count());
    }
    state.SetItemsProcessed(state.iterations() * 1489);
}
BENCHMARK(BM_ReceiveHistory1489Bars)->Unit(benchmark::kMicrosecond);

static void BM_UpdateTick(benchmark::State& state)
{
    std::string reply = fullReply();
    TChartDataContainer c;
    c.Now = [] { return UnixFromCivil(2026, 12, 15); };
    c.Symbol = "EURUSD";
    c.SetRequest(THistoryRequest::Make("EURUSD", 1, 5, -5));
    c.ReceiveHistory(reply.data(), reply.size());
    TQuoteRecord tick;
    tick.SetSymbol("EURUSD");
    tick.time = static_cast<int32_t>(c.Last()->BarTime + 10);
    double bid = 1.1;
    for (auto _ : state) {
        tick.bid = bid;
        bid += 1e-6;
        c.UpdateTick(tick);
    }
    benchmark::DoNotOptimize(c.Last()->Close);
}
BENCHMARK(BM_UpdateTick);

BENCHMARK_MAIN();
