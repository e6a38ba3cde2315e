// A quote through the quote stream and the session's observers: 30 products, 200 open positions,
// 50 pending orders and their summaries, with the main window's observer (empty here) last. The
// per-observer benchmarks show where the time of one quote goes.
#include "DebugLog.h"
#include "TCustBillSumms.h"
#include "TCustBills.h"
#include "TProducts.h"
#include "TTickContainer.h"
#include "TTickUpdateObserver.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace kmx;

namespace {

constexpr int kProducts = 30;
constexpr int kPositions = 200;
constexpr int kPendingOrders = 50;

// The whole session, built once: products, open positions and pending orders that refer to the
// products, summaries over the open positions, and a screen observer that only counts its quotes.
struct Session
{
    TProducts products;
    TCustBills positions{TCustBills::kOpenPositions, &products};
    TCustBills pending{TCustBills::kPendingOrders, &products};
    TCustBillSumms summs{&products, &positions};
    TTickUpdateObserver screen;
    TTickContainer container;
    std::vector<std::string> frames; // one quote per frame, cycling through the symbols
    int64_t screenTicks = 0;

    Session()
    {
        // Logging goes to /dev/null so that writing a log file takes no part in the timings.
        SetLogFileName("/dev/null");
        std::vector<std::string> symbols;
        for (int i = 0; i < kProducts; ++i) {
            // Six letters like the dealer's pair codes; kinds 1, 2, 3 and 4 in turn, crosses
            // referring to the first two products.
            std::string symbol = "SYM" + std::string(1, char('A' + i / 10)) + std::string(1, char('A' + i % 10)) + "X";
            symbols.push_back(symbol);
            TProductItem* p = products.Add();
            p->Symbol = symbol;
            p->itype = 1 + i % 4;
            p->Digit = 4;
            p->dUnit = 0.0001;
            p->DAmount = 100000;
            // Kind-3 products (i % 4 == 2) refer to symbol 1 and the rest to symbol 0; both exist
            // when read, since symbol i is pushed first and the first kind-3 product is i = 2.
            p->RefSymbol = symbols[i % 4 == 2 ? 1 : 0];
            p->CurrRefSymbol = symbols[0];
            container.AddSymbol(symbol, symbol, p->dUnit, 2);
        }
        for (int i = 0; i < kPositions; ++i) {
            TCustBillItem* b = positions.AddBill("B" + std::to_string(100000 + i));
            b->Symbol = symbols[i % kProducts];
            // Sides alternate 0 and 1, and sizes cycle through 1, 2 and 3 lots of 100000, across
            // all 30 symbols in turn.
            b->itype = i % 2;
            b->OpenPrice = 1.1 + i * 0.0001;
            b->Amount = 100000 * (1 + i % 3);
            b->Qty = 1 + i % 3;
            b->dUnit = 0.0001;
            b->State = 1;
        }
        for (int i = 0; i < kPendingOrders; ++i) {
            TCustBillItem* b = pending.AddBill("P" + std::to_string(100000 + i));
            // Because 7 and 30 share no factor, orders 0 to 29 land on 30 different symbols, and
            // orders 30 to 49 repeat the symbols of orders 0 to 19.
            b->Symbol = symbols[(i * 7) % kProducts];
            b->itype = i % 2;
            b->OpenPrice = 1.0;
            b->Amount = 100000;
            b->dUnit = 0.0001;
            b->State = 2;
        }
        // Summaries are rebuilt once, after every open position has been added and before any
        // quote arrives.
        summs.Rebuild();
        screen.OnTickUpdate = [this](TTickUpdateObserver&, const TQuoteRecord&) { ++screenTicks; };
        for (TQxCollection* observer :
             std::initializer_list<TQxCollection*>{&products, &positions, &pending, &summs, &screen}) {
            container.AddObserver(observer);
        }
        container.Active = true;
        // 120 frames, four per symbol, with bids on 17 levels 0.00013 apart and a 0.0002 spread:
        // symbol 0 gets i = 0, 30, 60, 90, which fall on levels 0, 13, 9 and 5.
        for (int i = 0; i < kProducts * 4; ++i) {
            TQuoteRecord q;
            q.SetSymbol(symbols[i % kProducts]);
            q.bid = 1.1 + (i % 17) * 0.00013;
            q.ask = q.bid + 0.0002;
            std::string frame;
            q.Encode(frame);
            frames.push_back(frame);
        }
    }

    // Wraps the index so any number of iterations cycles through the 120 frames.
    const std::string& frame(size_t i) const { return frames[i % frames.size()]; }
};

// A single function-local static, built by the first benchmark that needs it and outside any
// timing loop; its collections keep their state from one benchmark to the next.
Session& session()
{
    static Session s;
    return s;
}

void BM_QuoteThroughWholeChain(benchmark::State& state)
{
    Session& s = session();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& f = s.frame(i++);
        s.container.OnIPClientRecvDataX(s.container.Client(), QString(), 0, TTickContainer::kQuoteMsgType, f.data(),
                                        f.size());
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(s.screenTicks);
}
BENCHMARK(BM_QuoteThroughWholeChain);

// Each stage alone, for the breakdown of one quote.
template <class Stage>
void runStage(benchmark::State& state, Stage stage)
{
    Session& s = session();
    std::vector<TQuoteRecord> quotes;
    for (size_t k = 0; k < s.frames.size(); ++k) {
        // Frames are decoded once before timing, so the stage benchmarks leave the decode out.
        quotes.push_back(TQuoteRecord::Decode(s.frames[k].data()));
    }
    size_t i = 0;
    for (auto _ : state) {
        stage(s, quotes[i++ % quotes.size()]);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StageContainerOnly(benchmark::State& state)
{
    // Decode, clock, symbol look-up and the last-30 ring, with no observer registered.
    TTickContainer container;
    Session& s = session();
    for (int k = 0; k < s.container.Count(); ++k) {
        // Only the session container's symbols are copied, each with an empty second name.
        container.AddSymbol(s.container.Items(k)->Symbol, "", 0.0001, 2);
    }
    container.Active = true;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& f = s.frame(i++);
        container.OnIPClientRecvDataX(container.Client(), QString(), 0, TTickContainer::kQuoteMsgType, f.data(),
                                      f.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StageContainerOnly);

void BM_StageProducts(benchmark::State& state)
{
    // Each stage calls one collection's OnTick directly with a quote decoded in advance.
    runStage(state, [](Session& s, const TQuoteRecord& q) { s.products.OnTick(q); });
}
BENCHMARK(BM_StageProducts);

void BM_StageOpenPositions(benchmark::State& state)
{
    runStage(state, [](Session& s, const TQuoteRecord& q) { s.positions.OnTick(q); });
}
BENCHMARK(BM_StageOpenPositions);

void BM_StagePendingOrders(benchmark::State& state)
{
    runStage(state, [](Session& s, const TQuoteRecord& q) { s.pending.OnTick(q); });
}
BENCHMARK(BM_StagePendingOrders);

void BM_StageSummaries(benchmark::State& state)
{
    runStage(state, [](Session& s, const TQuoteRecord& q) { s.summs.OnTick(q); });
}
BENCHMARK(BM_StageSummaries);

} // namespace
