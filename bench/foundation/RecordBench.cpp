/*
 * Times one position record through TSerializer in each direction, and 200 records read into a
 * collection. The property table lists all 40 fields once in a function-local static built on
 * first use; the three date fields go through KMX_PROP_DT instead of KMX_PROP. Sample sets a fixed
 * subset of fields, and the decode benchmarks encode it once, before timing, as their input.
 */
#include "BillFixture.h"
#include "TQxCollection.h"
#include "TSerializer.h"

#include <benchmark/benchmark.h>

using namespace kmx;

const TPropertyTable& BenchBill::StaticProperties()
{
    static const TPropertyTable table{
        KMX_PROP(BenchBill, AlertAlias), KMX_PROP(BenchBill, AlertEmail),  KMX_PROP(BenchBill, BillId),
        KMX_PROP(BenchBill, Checksum),   KMX_PROP(BenchBill, CompId),      KMX_PROP(BenchBill, CustId),
        KMX_PROP(BenchBill, CustName),   KMX_PROP(BenchBill, RefBillId),   KMX_PROP(BenchBill, reserved_3),
        KMX_PROP(BenchBill, reserved_4), KMX_PROP(BenchBill, stype),       KMX_PROP(BenchBill, Symbol),
        KMX_PROP(BenchBill, Amount),     KMX_PROP(BenchBill, CloseAmount), KMX_PROP(BenchBill, CloseQty),
        KMX_PROP(BenchBill, FId),        KMX_PROP(BenchBill, itype),       KMX_PROP(BenchBill, Leverage),
        KMX_PROP(BenchBill, pips),       KMX_PROP(BenchBill, Qty),         KMX_PROP(BenchBill, reserved_1),
        KMX_PROP(BenchBill, reserved_2), KMX_PROP(BenchBill, State),       KMX_PROP(BenchBill, StopMPips),
        KMX_PROP(BenchBill, UnitSize),   KMX_PROP(BenchBill, ClosePrice),  KMX_PROP(BenchBill, Comm),
        KMX_PROP_DT(BenchBill, dtOpen),  KMX_PROP(BenchBill, dUnit),       KMX_PROP(BenchBill, Limit),
        KMX_PROP(BenchBill, MTMpl),      KMX_PROP(BenchBill, OpenPrice),   KMX_PROP(BenchBill, Price),
        KMX_PROP(BenchBill, Prms),       KMX_PROP_DT(BenchBill, ReOpenDt), KMX_PROP(BenchBill, reserved_5),
        KMX_PROP(BenchBill, reserved_6), KMX_PROP(BenchBill, Stop),        KMX_PROP(BenchBill, usedMrg),
        KMX_PROP_DT(BenchBill, validDt),
    };
    return table;
}

BenchBill BenchBill::Sample()
{
    BenchBill b;
    b.BillId = "B202612150001";
    b.CustId = "800001";
    b.CustName = "\xD5\xC5\xC8\xFD"; // a two-character GBK name
    b.CompId = "demo";
    b.Symbol = "EURUSD";
    b.stype = "MO";
    b.Checksum = "0123456789abcdef";
    b.Qty = 2;
    b.Amount = 200000;
    b.OpenPrice = 1.08525;
    b.ClosePrice = 1.0851;
    b.dUnit = 0.0001;
    b.Leverage = 100;
    b.usedMrg = 2170.5;
    b.MTMpl = -30;
    b.dtOpen = 46371.5;
    b.State = 1;
    b.itype = 1;
    return b;
}

static void BM_EncodeBill(benchmark::State& state)
{
    BenchBill bill = BenchBill::Sample();
    std::string out;
    // Reserved once and cleared each pass, so the timing covers encoding and not regrowth of the
    // string.
    out.reserve(1024);
    for (auto _ : state) {
        out.clear();
        TSerializer::Encode(bill, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_EncodeBill);

static void BM_DecodeBill(benchmark::State& state)
{
    std::string bytes;
    TSerializer::Encode(BenchBill::Sample(), bytes);
    // One record receives every decode, so creating a record is not part of the timed loop.
    BenchBill bill;
    for (auto _ : state) {
        size_t consumed = 0;
        bool ok = TSerializer::Decode(bill, bytes.data(), bytes.size(), consumed);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeBill);

// A whole 5105-style payload of 200 positions into a fresh collection (allocation included).
static void BM_DecodeBillCollection(benchmark::State& state)
{
    std::string bytes;
    // Records are appended back to back into one buffer, which ReadFromBuf then reads in a single
    // call.
    for (int i = 0; i < 200; ++i) {
        TSerializer::Encode(BenchBill::Sample(), bytes);
    }
    for (auto _ : state) {
        TQxCollectionOf<BenchBill> bills("TCustBills");
        bool ok = bills.ReadFromBuf(bytes.data(), bytes.size(), true);
        benchmark::DoNotOptimize(ok);
    }
    // Items are counted per record, 200 per pass, so the rate compares directly with the
    // single-record decode.
    state.SetItemsProcessed(state.iterations() * 200);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeBillCollection);

BENCHMARK_MAIN();
