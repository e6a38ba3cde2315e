// Compile and run times of three indicator programs over 19,999 bars, next to hand-written C++
// loops that compute the same outputs, and the cost per bar of the long window functions.
#include "TGS.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBars = 19999;

struct Bars
{
    std::vector<double> Open, High, Low, Close;
};

const Bars& TestBars()
{
    // Built once, on first call, from a fixed seed, so every benchmark and every run sees the same
    // bars; each bar's high and low lie beyond its open and close by the size of a further random
    // step.
    static const Bars bars = [] {
        Bars b;
        std::mt19937 rng(42);
        std::normal_distribution<double> step(0, 1.5);
        double price = 2000;
        for (int i = 0; i < kBars; ++i) {
            const double open = price;
            price += step(rng);
            const double close = price;
            b.Open.push_back(open);
            b.Close.push_back(close);
            b.High.push_back(std::max(open, close) + std::fabs(step(rng)));
            b.Low.push_back(std::min(open, close) - std::fabs(step(rng)));
        }
        return b;
    }();
    return bars;
}

// Passes pointers into the static bars under the series names the programs use; those bars live
// for the whole process.
void Feed(kmx::TGS& g)
{
    const Bars& b = TestBars();
    g.SetSeriesData("open", b.Open.data(), kBars);
    g.SetSeriesData("high", b.High.data(), kBars);
    g.SetSeriesData("low", b.Low.data(), kBars);
    g.SetSeriesData("close", b.Close.data(), kBars);
}

const char* const kMacd = "TECHNAME:=MACD;\r\n"
                          "DIFF:EMA(CLOSE,12)-EMA(CLOSE,26);\r\n"
                          "DEA:EMA(DIFF,9);\r\n"
                          "MACD:2*(DIFF-DEA),COLORSTICK;\r\n";
const char* const kKdj = "TECHNAME:=KDJ;\r\n"
                         "N:=INPUT(1,100,9,9);M1:=INPUT(1,100,3,3);M2:=INPUT(1,100,3,3);\r\n"
                         "RSV:=(CLOSE-LLV(LOW,N))/(HHV(HIGH,N)-LLV(LOW,N))*100;\r\n"
                         "K:SMA(RSV,M1,1);\r\n"
                         "D:SMA(K,M2,1);\r\n"
                         "J:3*K-2*D;\r\n";
const char* const kBoll = "TECHNAME:=BOLL;\r\n"
                          "BOLL:MA(CLOSE,20);\r\n"
                          "UB:BOLL+2*STD(CLOSE,20);\r\n"
                          "LB:BOLL-2*STD(CLOSE,20);\r\n";

void CompileOnly(benchmark::State& state, const char* program)
{
    kmx::TGS g; // no bars: the compile's own run returns at once
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.CompileText(program));
    }
}

void RunProgram(benchmark::State& state, const char* program)
{
    kmx::TGS g;
    Feed(g);
    // A program that fails to compile marks the benchmark as errored with the interpreter's
    // message, instead of timing runs.
    if (!g.CompileText(program)) {
        state.SkipWithError(g.ErrorText.c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.Run());
    }
    // kBars per iteration, turned into a rate and then inverted, so the counter reads as time per
    // bar rather than bars per second.
    state.counters["ns_per_bar"] = benchmark::Counter(
        static_cast<double>(kBars), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The first min(period, n) values use a start-up weighting, e[i] = (2*x[i] + (i-1)*e[i-1]) /
// (i+1), which makes e[1] equal x[1]; later values use the usual smoothing, for period 12 fresh =
// 2/13 ≈ 0.154 and keep = 11/13 ≈ 0.846. n must be at least 1, since e[0] is always written.
void Ema(const double* x, double* e, int n, int period)
{
    e[0] = x[0];
    const int warm = std::min(period, n);
    for (int i = 1; i < warm; ++i) {
        e[i] = (2 * x[i] + (i - 1) * e[i - 1]) / (i + 1);
    }
    const double fresh = 2.0 / (period + 1);
    const double keep = (period - 1.0) / (period + 1);
    for (int i = warm; i < n; ++i) {
        e[i] = fresh * x[i] + keep * e[i - 1];
    }
}

void HandMacd(benchmark::State& state)
{
    const Bars& b = TestBars();
    // Buffers are sized once outside the timing loop, so only the arithmetic is timed.
    std::vector<double> e12(kBars), e26(kBars), diff(kBars), dea(kBars), macd(kBars);
    for (auto _ : state) {
        Ema(b.Close.data(), e12.data(), kBars, 12);
        Ema(b.Close.data(), e26.data(), kBars, 26);
        for (int i = 0; i < kBars; ++i) {
            diff[i] = e12[i] - e26[i];
        }
        Ema(diff.data(), dea.data(), kBars, 9);
        for (int i = 0; i < kBars; ++i) {
            macd[i] = 2 * (diff[i] - dea[i]);
        }
        // DoNotOptimize and ClobberMemory keep the unread outputs from being optimized away.
        benchmark::DoNotOptimize(macd.data());
        benchmark::ClobberMemory();
    }
}

void HandKdj(benchmark::State& state)
{
    const Bars& b = TestBars();
    const int n = 9;
    std::vector<double> k(kBars), d(kBars), j(kBars);
    for (auto _ : state) {
        double ks = 0;
        double ds = 0;
        for (int i = 0; i < kBars; ++i) {
            double lo = b.Low[i];
            double hi = b.High[i];
            // Rescans the window of up to 9 bars, i-8 through i, for every bar, so the cost is
            // about n comparisons per bar.
            for (int t = std::max(0, i - n + 1); t < i; ++t) {
                lo = std::min(lo, b.Low[t]);
                hi = std::max(hi, b.High[t]);
            }
            const double range = hi - lo;
            // A window whose high equals its low gives RSV 0 instead of a division by zero.
            const double rsv = range == 0 ? 0 : (b.Close[i] - lo) / range * 100;
            // SMA(x,3,1) as x/3 + previous*2/3, with the previous value taken as 0 on the first
            // bar: an RSV of 60 there gives K = 20, D ≈ 6.67 and J ≈ 46.67.
            ks = i == 0 ? rsv / 3 : rsv * (1.0 / 3) + ks * (2.0 / 3);
            ds = i == 0 ? ks / 3 : ks * (1.0 / 3) + ds * (2.0 / 3);
            k[i] = ks;
            d[i] = ds;
            j[i] = 3 * ks - 2 * ds;
        }
        benchmark::DoNotOptimize(j.data());
        benchmark::ClobberMemory();
    }
}

void HandBoll(benchmark::State& state)
{
    const Bars& b = TestBars();
    const int n = 20;
    std::vector<double> mid(kBars), ub(kBars), lb(kBars), sd(kBars);
    for (auto _ : state) {
        // Running sums of the values and of their squares.
        double sum = 0;
        double squares = 0;
        for (int i = 0; i < kBars; ++i) {
            const double v = b.Close[i];
            sum += v;
            squares += v * v;
            // Once more than 20 closes have been added, the one leaving the window is taken out of
            // both sums.
            if (i >= n) {
                const double old = b.Close[i - n];
                sum -= old;
                squares -= old * old;
            }
            // Before 20 bars exist, the mean is over the i+1 closes seen so far.
            mid[i] = sum / std::min(i + 1, n);
            if (i >= n - 1) {
                // Sample deviation from the sums, (Σv² − (Σv)²/n)/(n−1), clamped at 0 because
                // rounding can leave the difference slightly negative.
                sd[i] = std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1)));
            }
        }
        // Bars 0 to 18 have no full window, so they copy the deviation of bar 19.
        for (int i = 0; i < n - 1; ++i) {
            sd[i] = sd[n - 1];
        }
        for (int i = 0; i < kBars; ++i) {
            ub[i] = mid[i] + 2 * sd[i];
            lb[i] = mid[i] - 2 * sd[i];
        }
        benchmark::DoNotOptimize(ub.data());
        benchmark::DoNotOptimize(lb.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

// Registration order is report order: compile times, then each program's run beside its hand loop,
// then single 250-bar window functions.
BENCHMARK_CAPTURE(CompileOnly, MACD, kMacd);
BENCHMARK_CAPTURE(CompileOnly, KDJ, kKdj);
BENCHMARK_CAPTURE(CompileOnly, BOLL, kBoll);
BENCHMARK_CAPTURE(RunProgram, MACD, kMacd);
BENCHMARK(HandMacd);
BENCHMARK_CAPTURE(RunProgram, KDJ, kKdj);
BENCHMARK(HandKdj);
BENCHMARK_CAPTURE(RunProgram, BOLL, kBoll);
BENCHMARK(HandBoll);
BENCHMARK_CAPTURE(RunProgram, MA250, "X:=MA(C,250);");
BENCHMARK_CAPTURE(RunProgram, HHV250, "X:=HHV(C,250);");
BENCHMARK_CAPTURE(RunProgram, STD250, "X:=STD(C,250);");
