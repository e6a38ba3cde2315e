// Every built-in function against a straightforward implementation written here from the
// functions' definitions, on the six test closes and on a longer random series.
#include "TGS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using kmx::Tbian;
using kmx::TGS;

namespace {

using Series = std::vector<double>;

// The input series of one data set: C (close), O (open), H (high), SIG (0 and 1) and FRAC (in -1..1).
struct Data
{
    Series C;
    Series O;
    Series H;
    Series Sig;
    Series Frac;
    // Every series has C's length, and Feed passes that length for all five.
    size_t Size() const { return C.size(); }
};

// O crosses C, so CROSS and BETWEEN see both orders. Sig has runs of ones of different lengths for
// EVERY and LAST, and Frac includes negatives, zero and 1 for SGN, ASIN and POW.
Data SixCloses()
{
    Data d;
    d.C = {0.191, 0.382, 0.5, 0.618, 0.809, 1.0};
    d.O = {1.0, 0.809, 0.5, 0.5, 0.382, 0.191};
    d.H = {1.2, 0.9, 0.6, 0.7, 0.9, 1.1};
    d.Sig = {1, 0, 1, 1, 0, 1};
    d.Frac = {-0.9, -0.5, 0, 0.25, 0.5, 1};
    return d;
}

// Prices on a half-point grid around 2000, so equal values (ties of the extremes) are common.
Data RandomSeries(size_t n)
{
    // The fixed seed makes the series repeatable. Rounding to halves creates ties, H lies one
    // above the larger of open and close, and Frac = step/2.5 stays in [-0.8, 0.8), where ASIN and
    // ACOS are defined.
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<double> step(-2, 2);
    std::bernoulli_distribution coin(0.4);
    Data d;
    double price = 2000;
    for (size_t i = 0; i < n; ++i) {
        price += step(rng);
        const double close = std::round(price * 2) / 2;
        const double open = std::round((price + step(rng)) * 2) / 2;
        d.C.push_back(close);
        d.O.push_back(open);
        d.H.push_back(std::max(open, close) + 1);
        d.Sig.push_back(coin(rng) ? 1 : 0);
        d.Frac.push_back(step(rng) / 2.5);
    }
    return d;
}

void Feed(TGS& g, const Data& d)
{
    // Series are fed in lower case, and formulas read them as SIG, FRAC and so on because names do
    // not depend on case.
    const int n = static_cast<int>(d.Size());
    g.SetSeriesData("close", d.C.data(), n);
    g.SetSeriesData("open", d.O.data(), n);
    g.SetSeriesData("high", d.H.data(), n);
    g.SetSeriesData("sig", d.Sig.data(), n);
    g.SetSeriesData("frac", d.Frac.data(), n);
}

// ---- Straightforward implementations ----

Series WindowMean(const Series& x, int period)
{
    // Mean of the last `period` bars up to and including i, taken over fewer bars at the start.
    // With period 3, bar 1 gives (0.191+0.382)/2 = 0.2865.
    Series r(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t lo = i + 1 >= static_cast<size_t>(period) ? i + 1 - period : 0;
        double sum = 0;
        for (size_t j = lo; j <= i; ++j) {
            sum += x[j];
        }
        r[i] = sum / static_cast<double>(i - lo + 1);
    }
    return r;
}

// Before `period` bars the weight depends on the bar index: bar 1 gives (2*x1+0*r0)/2 = x1, and
// bar 2 gives (2*x2+r1)/3. From bar `period` on, the weight is 2/(period+1). With period 3 on the
// closes, r2 = (1.0+0.382)/3 = 0.46067.
Series Ema(const Series& x, int period)
{
    Series r(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double k = static_cast<double>(i);
        if (i == 0) {
            r[i] = x[0];
        } else if (i < static_cast<size_t>(period)) {
            r[i] = (2 * x[i] + (k - 1) * r[i - 1]) / (k + 1);
        } else {
            r[i] = (2 * x[i] + (period - 1) * r[i - 1]) / (period + 1);
        }
    }
    return r;
}

// Linear weights with the newest bar heaviest. A full window weighs x[i] by `period` and each
// older bar by one less, then divides by period*(period+1)/2. Earlier bars weigh bar j by j+1 over
// (i+1)(i+2)/2, so period 2 at bar 1 gives (0.191+2*0.382)/3.
Series Wma(const Series& x, int period)
{
    Series r(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double sum = 0;
        if (i < static_cast<size_t>(period)) {
            for (size_t j = 0; j <= i; ++j) {
                sum += (j + 1.0) * x[j];
            }
            r[i] = sum / ((i + 1.0) * (i + 2.0) / 2);
        } else {
            for (size_t k = i + 1 - period; k <= i; ++k) {
                sum += (period - static_cast<double>(i - k)) * x[k];
            }
            r[i] = sum / (period * (period + 1.0) / 2);
        }
    }
    return r;
}

// Centred mean that also reads later bars: the window runs from i+h-period to i+period-h, clipped
// to the series, with h = period/2+1. Periods 3 and 4 both cover bars i-1 to i+1, and period 1
// covers bar i alone.
Series Xma(const Series& x, int period)
{
    const long n = static_cast<long>(x.size());
    const long h = period / 2 + 1;
    Series r(x.size());
    for (long i = 0; i < n; ++i) {
        const long lo = std::max(0L, i + h - period);
        const long hi = std::min(n - 1, i + period - h);
        double sum = 0;
        for (long j = lo; j <= hi; ++j) {
            sum += x[static_cast<size_t>(j)];
        }
        r[static_cast<size_t>(i)] = sum / static_cast<double>(hi - lo + 1);
    }
    return r;
}

// f times a window sum, divided by the sum of squared offsets from f. A full window sums the
// `period` bars before i, without bar i itself. Earlier bars sum bars 0 to i with f = (i+2)/2.
// With period 2 at bar 3: f = 1, squares = 0+1, so the result is 0.382+0.5 = 0.882.
Series Slope(const Series& x, int period)
{
    Series r(x.size());
    for (long i = 0; i < static_cast<long>(x.size()); ++i) {
        double sum = 0;
        double squares = 0;
        if (i < period) {
            const long f = (i + 2) / 2;
            for (long j = 0; j <= i; ++j) {
                sum += x[static_cast<size_t>(j)];
                squares += static_cast<double>((f - j) * (f - j));
            }
            r[static_cast<size_t>(i)] = f * sum / squares;
        } else {
            const long f = (period + 1) / 2;
            for (long j = i - period; j <= i - 1; ++j) {
                sum += x[static_cast<size_t>(j)];
            }
            for (long j = 1; j <= period; ++j) {
                squares += static_cast<double>((f - j) * (f - j));
            }
            r[static_cast<size_t>(i)] = f * sum / squares;
        }
    }
    return r;
}

// First bar of the window ending at i. Period 0, and every bar before the first full window,
// starts at bar 0, so length 0 means all bars so far.
size_t WindowStart(size_t i, int period)
{
    return period > 0 && i + 1 >= static_cast<size_t>(period) ? i + 1 - period : (period > 0 ? 0 : 0);
}

Series WindowSum(const Series& x, int period)
{
    Series r(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double sum = 0;
        // SUM(C,0) at bar 2 gives 0.191+0.382+0.5 = 1.073.
        for (size_t j = WindowStart(i, period); j <= i; ++j) {
            sum += x[j];
        }
        r[i] = sum;
    }
    return r;
}

Series Extreme(const Series& x, int period, bool highest, bool index)
{
    Series r(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        size_t best = WindowStart(i, period);
        for (size_t j = best; j <= i; ++j) {
            // The strict comparison keeps the earliest bar of a tie, which matters for the
            // half-point ties of the random series. With `index` the result is the bar's absolute
            // position, so HHVBARS(C,2) on rising closes gives 0 to 5.
            if (highest ? x[j] > x[best] : x[j] < x[best]) {
                best = j;
            }
        }
        r[i] = index ? static_cast<double>(best) : x[best];
    }
    return r;
}

// Order must match the `values` array in Statistic, which is indexed by this value.
enum Stat
{
    Var,
    VarP,
    Std,
    StdP,
    DevSq,
    AveDev
};

// Uses windows of exactly `period` bars from bar period-1 on. Earlier bars copy the first full
// window's value, and a series shorter than `period` stays all zero. VAR and STD divide by
// period-1, VARP and STDP by period, DEVSQ is the raw sum of squares and AVEDEV the mean absolute
// deviation. STD(C,3) at bar 3: the mean is 0.5, s2 = 2*0.118^2, so sqrt(s2/2) = 0.118.
Series Statistic(const Series& x, int period, Stat kind)
{
    Series r(x.size(), 0.0);
    if (x.size() < static_cast<size_t>(period)) {
        return r;
    }
    for (size_t i = period - 1; i < x.size(); ++i) {
        double mean = 0;
        for (size_t j = i + 1 - period; j <= i; ++j) {
            mean += x[j];
        }
        mean /= period;
        double s2 = 0;
        double s1 = 0;
        for (size_t j = i + 1 - period; j <= i; ++j) {
            s2 += (x[j] - mean) * (x[j] - mean);
            s1 += std::fabs(x[j] - mean);
        }
        const double values[] = {s2 / (period - 1),      s2 / period, std::sqrt(s2 / (period - 1)),
                                 std::sqrt(s2 / period), s2,          s1 / period};
        r[i] = values[kind];
    }
    for (int i = 0; i < period - 1; ++i) {
        r[static_cast<size_t>(i)] = r[static_cast<size_t>(period - 1)];
    }
    return r;
}

Series Map(const Series& x, const std::function<double(double)>& f)
{
    Series r(x.size());
    std::transform(x.begin(), x.end(), r.begin(), f);
    return r;
}

// The result takes a's length, so b must have at least as many values.
Series Map2(const Series& a, const Series& b, const std::function<double(double, double)>& f)
{
    Series r(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        r[i] = f(a[i], b[i]);
    }
    return r;
}

// Consecutive bars ending at i where pred holds.
Series Runs(const Series& x, const std::function<bool(size_t)>& pred)
{
    Series r(x.size());
    double run = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // Sig 1,0,1,1,0,1 gives runs 1,0,1,2,0,1.
        run = pred(i) ? run + 1 : 0;
        r[i] = run;
    }
    return r;
}

// r[i] = f(i) for every bar.
Series PerBar(const Data& d, const std::function<double(size_t)>& f)
{
    Series r(d.Size());
    for (size_t i = 0; i < d.Size(); ++i) {
        r[i] = f(i);
    }
    return r;
}

// Bars back from bar i to the first one where the sum from there to bar i exceeds limit; i when none does.
Series SumBars(const Series& x, double limit)
{
    Series r(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double sum = 0;
        r[i] = static_cast<double>(i);
        // Sums backwards from bar i. SUMBARS(C,1) at bar 3 gives 0.618, then 0.618+0.5 = 1.118 > 1
        // at k = 1, so the result is 1. On the six closes no partial sum exceeds 5 or 4100, so
        // those bars give i.
        for (size_t k = 0; k <= i; ++k) {
            sum += x[i - k];
            if (sum > limit) {
                r[i] = static_cast<double>(k);
                break;
            }
        }
    }
    return r;
}

// 1 from bar `from` on where exactly the last `length` bars of x equal 1.
Series RunOfOnes(const Series& x, int from, int length)
{
    Series run = Runs(x, [&](size_t i) { return x[i] == 1; });
    for (size_t i = 0; i < x.size(); ++i) {
        // Uses ==, so a run longer than `length` gives 0 at that bar.
        run[i] = i >= static_cast<size_t>(from) && run[i] == length ? 1 : 0;
    }
    return run;
}

// One function under test. Lengths lists the values put in place of N, with 0 as a placeholder
// when the formula has no N. Reference computes the expected series from the data and that length.
struct FunctionCase
{
    const char* Name;
    // The formula; "N" in it is replaced by each window length.
    const char* Formula;
    std::vector<int> Lengths;
    std::function<Series(const Data&, int)> Reference;
    // Rounding of a sliding variance near zero is magnified by the square root.
    double AbsoluteTolerance = 0;
};

// SIN, COS and TAN take degrees, so the reference converts with pi/180. ASIN, ACOS and ATAN are
// compared in radians.
const double kDegree = std::numbers::pi / 180;

std::vector<FunctionCase> Cases()
{
    // Lengths such as 500 exceed both data sets, so only the short-start branches of the
    // references are used there.
    return {
        {"MA", "MA(C,N)", {1, 2, 3, 20, 500}, [](const Data& d, int n) { return WindowMean(d.C, n); }},
        {"EMA", "EMA(C,N)", {1, 2, 3, 12, 500}, [](const Data& d, int n) { return Ema(d.C, n); }},
        {"EXPMA", "EXPMA(C,N)", {3}, [](const Data& d, int n) { return Ema(d.C, n); }},
        {"WMA", "WMA(C,N)", {1, 2, 3, 20, 500}, [](const Data& d, int n) { return Wma(d.C, n); }},
        {"XMA", "XMA(C,N)", {1, 2, 3, 4, 21, 500}, [](const Data& d, int n) { return Xma(d.C, n); }},
        {"FORECAST",
         "FORECAST(C,N)",
         {1, 3, 20},
         [](const Data& d, int n) {
             // FORECAST is checked as 3*WMA - 2*MA over the same window.
             return Map2(Wma(d.C, n), WindowMean(d.C, n), [](double w, double m) { return 3 * w - 2 * m; });
         }},
        {"SLOPE", "SLOPE(C,N)", {2, 3, 4, 20, 500}, [](const Data& d, int n) { return Slope(d.C, n); }},
        {"DMA",
         "DMA(C,0.3)",
         {0},
         [](const Data& d, int) {
             Series r(d.Size());
             for (size_t i = 0; i < d.Size(); ++i) {
                 // A fixed weight of 0.3 on the current close, starting from the first close.
                 r[i] = i == 0 ? d.C[0] : 0.3 * d.C[i] + 0.7 * r[i - 1];
             }
             return r;
         }},
        {"SUM", "SUM(C,N)", {0, 1, 2, 20, 500}, [](const Data& d, int n) { return WindowSum(d.C, n); }},
        {"SUMBARS", "SUMBARS(C,N)", {1, 5, 4100}, [](const Data& d, int a) { return SumBars(d.C, a); }},
        {"SUMBARSNEGATIVE", "SUMBARS(FRAC,N)", {0, 1}, [](const Data& d, int a) { return SumBars(d.Frac, a); }},
        {"COUNT",
         "COUNT(SIG,N)",
         {0, 1, 2, 20},
         [](const Data& d, int n) { return WindowSum(Map(d.Sig, [](double v) { return v > 0 ? 1.0 : 0.0; }), n); }},
        {"REF",
         "REF(C,N)",
         {0, 1, 2, 500},
         [](const Data& d, int n) {
             // Bars before n take the first close instead of zero, so REF(C,2) gives 0.191 at bars
             // 0 to 2.
             return PerBar(d, [&](size_t i) { return i >= static_cast<size_t>(n) ? d.C[i - n] : d.C[0]; });
         }},
        {"HHV", "HHV(C,N)", {0, 1, 2, 20, 500}, [](const Data& d, int n) { return Extreme(d.C, n, true, false); }},
        {"LLV", "LLV(C,N)", {0, 1, 2, 20, 500}, [](const Data& d, int n) { return Extreme(d.C, n, false, false); }},
        {"HHVBARS", "HHVBARS(C,N)", {0, 1, 2, 20}, [](const Data& d, int n) { return Extreme(d.C, n, true, true); }},
        {"LLVBARS", "LLVBARS(C,N)", {0, 1, 2, 20}, [](const Data& d, int n) { return Extreme(d.C, n, false, true); }},
        {"BACKSET",
         "BACKSET(SIG,N)",
         {0, 1, 3},
         [](const Data& d, int n) {
             Series r(d.Size(), 0.0);
             for (size_t i = 0; i < d.Size(); ++i) {
                 if (d.Sig[i] == 1) {
                     // Each 1 in Sig sets its own bar and the n bars before it, clipped at bar 0.
                     for (long j = std::max(0L, static_cast<long>(i) - n); j <= static_cast<long>(i); ++j) {
                         r[static_cast<size_t>(j)] = 1;
                     }
                 }
             }
             return r;
         }},
        {"FILTER",
         "FILTER(SIG,N)",
         {0, 1, 3},
         [](const Data& d, int n) {
             Series r(d.Size(), 0.0);
             for (size_t i = 0; i < d.Size(); ++i) {
                 // Bars are visited in order: each signal bar becomes 1 and the next n bars are
                 // set to 0. A later signal bar inside that span is set to 1 again when its turn
                 // comes.
                 if (d.Sig[i] > 0) {
                     r[i] = 1;
                     for (size_t j = i + 1; j < d.Size() && j <= i + n; ++j) {
                         r[j] = 0;
                     }
                 }
             }
             return r;
         }},
        {"VAR", "VAR(C,N)", {2, 3, 20}, [](const Data& d, int n) { return Statistic(d.C, n, Var); }},
        {"VARP", "VARP(C,N)", {1, 2, 3, 20}, [](const Data& d, int n) { return Statistic(d.C, n, VarP); }},
        {"STD", "STD(C,N)", {2, 3, 20, 500}, [](const Data& d, int n) { return Statistic(d.C, n, Std); }, 1e-6},
        {"STDP", "STDP(C,N)", {1, 2, 3, 20}, [](const Data& d, int n) { return Statistic(d.C, n, StdP); }, 1e-6},
        {"DEVSQ", "DEVSQ(C,N)", {1, 2, 3, 20}, [](const Data& d, int n) { return Statistic(d.C, n, DevSq); }},
        {"AVEDEV", "AVEDEV(C,N)", {1, 2, 3, 20, 500}, [](const Data& d, int n) { return Statistic(d.C, n, AveDev); }},
        {"MAX",
         "MAX(C,O)",
         {0},
         [](const Data& d, int) { return Map2(d.C, d.O, [](double a, double b) { return a > b ? a : b; }); }},
        {"MIN",
         "MIN(C,0.5)",
         {0},
         [](const Data& d, int) { return Map(d.C, [](double a) { return a > 0.5 ? 0.5 : a; }); }},
        {"POW",
         "POW(C,FRAC)",
         {0},
         [](const Data& d, int) { return Map2(d.C, d.Frac, [](double a, double b) { return std::pow(a, b); }); }},
        {"MOD",
         "MOD(C*1000,7)",
         {0},
         [](const Data& d, int) {
             // The reference truncates C*1000 to an integer before %, for example 0.5*1000 = 500
             // and 500 % 7 = 3.
             return Map(d.C, [](double a) { return static_cast<double>(static_cast<long long>(a * 1000) % 7); });
         }},
        {"CROSS",
         "CROSS(C,O)",
         {0},
         [](const Data& d, int) {
             // 1 only where C was below O on the previous bar and is above it now; bar 0 is always
             // 0.
             return PerBar(d, [&](size_t i) { return i > 0 && d.C[i - 1] < d.O[i - 1] && d.C[i] > d.O[i] ? 1 : 0; });
         }},
        {"ABS",
         "ABS(FRAC)",
         {0},
         [](const Data& d, int) { return Map(d.Frac, [](double a) { return std::fabs(a); }); }},
        {"SIN",
         "SIN(C)",
         {0},
         [](const Data& d, int) { return Map(d.C, [](double a) { return std::sin(a * kDegree); }); }},
        {"COS",
         "COS(C)",
         {0},
         [](const Data& d, int) { return Map(d.C, [](double a) { return std::cos(a * kDegree); }); }},
        {"TAN",
         "TAN(C)",
         {0},
         [](const Data& d, int) { return Map(d.C, [](double a) { return std::tan(a * kDegree); }); }},
        {"ASIN",
         "ASIN(FRAC)",
         {0},
         [](const Data& d, int) { return Map(d.Frac, [](double a) { return std::asin(a); }); }},
        {"ACOS",
         "ACOS(FRAC)",
         {0},
         [](const Data& d, int) { return Map(d.Frac, [](double a) { return std::acos(a); }); }},
        {"ATAN", "ATAN(C)", {0}, [](const Data& d, int) { return Map(d.C, [](double a) { return std::atan(a); }); }},
        {"SQRT", "SQRT(C)", {0}, [](const Data& d, int) { return Map(d.C, [](double a) { return std::sqrt(a); }); }},
        {"EXP", "EXP(FRAC)", {0}, [](const Data& d, int) { return Map(d.Frac, [](double a) { return std::exp(a); }); }},
        {"LOG", "LOG(C)", {0}, [](const Data& d, int) { return Map(d.C, [](double a) { return std::log10(a); }); }},
        {"LN", "LN(C)", {0}, [](const Data& d, int) { return Map(d.C, [](double a) { return std::log(a); }); }},
        {"REVERSE", "REVERSE(C)", {0}, [](const Data& d, int) { return Map(d.C, [](double a) { return -a; }); }},
        {"SGN",
         "SGN(FRAC)",
         {0},
         [](const Data& d, int) { return Map(d.Frac, [](double a) { return a > 0   ? 1.0
                                                                           : a < 0 ? -1.0
                                                                                   : 0.0; }); }},
        {"NOT",
         "NOT(SIG)",
         {0},
         [](const Data& d, int) { return Map(d.Sig, [](double a) { return a == 0 ? 1.0 : 0.0; }); }},
        {"CEILING",
         "CEILING(FRAC)",
         {0},
         [](const Data& d, int) { return Map(d.Frac, [](double a) { return std::ceil(a); }); }},
        {"FLOOR",
         "FLOOR(FRAC)",
         {0},
         [](const Data& d, int) { return Map(d.Frac, [](double a) { return std::floor(a); }); }},
        {"INTPART",
         "INTPART(FRAC*3)",
         {0},
         [](const Data& d, int) { return Map(d.Frac, [](double a) { return std::trunc(a * 3); }); }},
        {"BARSCOUNT",
         "BARSCOUNT(C)",
         {0},
         [](const Data& d, int) { return PerBar(d, [](size_t i) { return static_cast<double>(i + 1); }); }},
        {"BARSLAST",
         "BARSLAST(SIG)",
         {0},
         [](const Data& d, int) {
             return PerBar(d, [&](size_t i) {
                 // Bars back to the latest signal before bar i, not counting bar i itself, and 0
                 // when there is none. BARSLAST(C>0.6) is therefore 0 at bar 3 and 1 at bars 4 and
                 // 5.
                 for (size_t j = i; j-- > 0;) {
                     if (d.Sig[j] > 0) {
                         return static_cast<double>(i - j);
                     }
                 }
                 return 0.0;
             });
         }},
        {"BARSSINCE",
         "BARSSINCE(SIG)",
         {0},
         [](const Data& d, int) {
             return PerBar(d, [&](size_t i) {
                 // Gives the index of the first signal before bar i, or 0 when none precedes it.
                 for (size_t k = 0; k < i; ++k) {
                     if (d.Sig[k] > 0) {
                         return static_cast<double>(k);
                     }
                 }
                 return 0.0;
             });
         }},
        {"IF",
         "IF(SIG,C,O)",
         {0},
         [](const Data& d, int) { return PerBar(d, [&](size_t i) { return d.Sig[i] != 0 ? d.C[i] : d.O[i]; }); }},
        {"SMA",
         "SMA(C,N,1)",
         {1, 3, 20},
         [](const Data& d, int n) {
             Series r(d.Size());
             for (size_t i = 0; i < d.Size(); ++i) {
                 // With weight 1, each bar is (x + (n-1)*previous)/n, starting from x0/n rather
                 // than x0.
                 r[i] = i == 0 ? d.C[0] / n : (d.C[i] + (n - 1) * r[i - 1]) / n;
             }
             return r;
         }},
        {"BARSLASTCOUNT",
         "BARSLASTCOUNT(SIG)",
         {0},
         [](const Data& d, int) { return Runs(d.Sig, [&](size_t i) { return d.Sig[i] != 0; }); }},
        {"EXIST",
         "EXIST(SIG,N)",
         {1, 2, 5},
         [](const Data& d, int n) { return Map(WindowSum(d.Sig, n), [](double s) { return s > 0 ? 1.0 : 0.0; }); }},
        {"EVERY", "EVERY(SIG,N)", {1, 2, 3}, [](const Data& d, int n) { return RunOfOnes(d.Sig, n, n); }},
        {"LAST", "LAST(SIG,N,1)", {2, 3, 4}, [](const Data& d, int a) { return RunOfOnes(d.Sig, a, a - 1); }},
        {"NDAY",
         "NDAY(C,O,N)",
         {1, 2, 3},
         [](const Data& d, int n) {
             const Series above = Map2(d.C, d.O, [](double c, double o) { return c > o ? 1.0 : 0.0; });
             // 1 where C > O on each of the last n bars. A window still shorter than n sums to
             // less than n and gives 0.
             return Map(WindowSum(above, n), [n](double s) { return s == n ? 1.0 : 0.0; });
         }},
        {"UPNDAY",
         "UPNDAY(C,N)",
         {1, 2},
         [](const Data& d, int n) {
             // Counts consecutive rises over the previous bar; a bar becomes 1 once its run
             // reaches n.
             Series run = Runs(d.C, [&](size_t i) { return i > 0 && d.C[i] > d.C[i - 1]; });
             return Map(run, [n](double r) { return r >= n ? 1.0 : 0.0; });
         }},
        {"DOWNNDAY",
         "DOWNNDAY(C,N)",
         {1, 2},
         [](const Data& d, int n) {
             Series run = Runs(d.C, [&](size_t i) { return i > 0 && d.C[i] < d.C[i - 1]; });
             Series r = Map(run, [n](double v) { return v >= n ? 1.0 : 0.0; });
             r[0] = 0; // bar 0 is not written
             return r;
         }},
        {"BETWEEN",
         "BETWEEN(C,O,H)",
         {0},
         [](const Data& d, int) {
             return PerBar(d, [&](size_t i) {
                 // C must lie strictly between O and H, in either order; equality gives 0.
                 return (d.O[i] < d.C[i] && d.C[i] < d.H[i]) || (d.H[i] < d.C[i] && d.C[i] < d.O[i]) ? 1 : 0;
             });
         }},
    };
}

std::string WithLength(std::string formula, int n)
{
    // Only the first ",N" is replaced, so SMA(C,N,1) becomes SMA(C,3,1) and NDAY(C,O,N) gets its
    // third argument. A formula without ",N" is returned unchanged.
    const size_t at = formula.find(",N");
    if (at != std::string::npos) {
        formula.replace(at + 1, 1, std::to_string(n));
    }
    return formula;
}

void ExpectSeries(TGS& g, const std::string& formula, const Series& expected, const std::string& label, double absolute)
{
    std::vector<std::string> shown;
    g.OnMessage = [&](const std::string& m) { shown.push_back(m); };
    // The formula is assigned to R so its series can be found by name. CompileText already
    // evaluates, and the Run below must report every statement as run.
    ASSERT_TRUE(g.CompileText("R:=" + formula)) << label << ": " << g.ErrorText;
    ASSERT_EQ(g.Run(), static_cast<int>(g.CodeList.size())) << label << ": " << g.ErrorText;
    const Tbian* r = g.FindSeries("r");
    ASSERT_NE(r, nullptr) << label;
    ASSERT_EQ(r->Count, static_cast<int>(expected.size())) << label;
    for (size_t i = 0; i < expected.size(); ++i) {
        // The case's absolute tolerance plus a relative 1e-9, never below 1e-9 absolute.
        const double tolerance = absolute + 1e-9 * std::max(1.0, std::fabs(expected[i]));
        ASSERT_NEAR(r->Values()[i], expected[i], tolerance) << label << " at bar " << i;
    }
}

void PrintTo(const FunctionCase& c, std::ostream* os)
{
    *os << c.Formula;
}

class FunctionsAgainstReference : public testing::TestWithParam<FunctionCase>
{};

TEST_P(FunctionsAgainstReference, SixClosesAndRandomSeries)
{
    const FunctionCase& c = GetParam();
    const Data sets[] = {SixCloses(), RandomSeries(400)};
    for (const Data& d : sets) {
        for (int n : c.Lengths) {
            // A fresh engine for each data set and length, so no series from one run is read in
            // the next.
            TGS g;
            Feed(g, d);
            const std::string formula = WithLength(c.Formula, n);
            ExpectSeries(g, formula, c.Reference(d, n), formula + " over " + std::to_string(d.Size()) + " bars",
                         c.AbsoluteTolerance);
        }
    }
}

std::string CaseName(const testing::TestParamInfo<FunctionCase>& info)
{
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Formula, FunctionsAgainstReference, testing::ValuesIn(Cases()), CaseName);

class SixCloses : public testing::Test
{
protected:
    void SetUp() override
    {
        // ::SixCloses names the data function, which the class name hides inside this scope.
        Feed(g, ::SixCloses());
        g.OnMessage = [this](const std::string& m) { shown.push_back(m); };
    }
    Series Run(const std::string& formula)
    {
        // Returns an empty series when compiling fails or any statement fails, so failures compare
        // equal to Series{}.
        if (!g.CompileText("R:=" + formula) || g.Run() != static_cast<int>(g.CodeList.size())) {
            return {};
        }
        const Tbian* r = g.FindSeries("r");
        return Series(r->Values(), r->Values() + r->Count);
    }
    TGS g;
    std::vector<std::string> shown;
};

void ExpectNear(const Series& actual, const Series& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // 1e-4 matches the four or five digits of the hand-written values.
        EXPECT_NEAR(actual[i], expected[i], 1e-4) << "bar " << i;
    }
}

} // namespace

TEST_F(SixCloses, KnownValues)
{
    // MA(C,3) at bar 2 is (0.191+0.382+0.5)/3 = 0.3577.
    ExpectNear(Run("MA(C,3)"), {0.191, 0.2865, 0.3577, 0.5, 0.6423, 0.809});
    ExpectNear(Run("EMA(C,3)"), {0.191, 0.382, 0.46067, 0.53933, 0.67417, 0.83708});
    ExpectNear(Run("REF(C,2)"), {0.191, 0.191, 0.191, 0.382, 0.5, 0.618});
    // The extremes cover the last N bars including the current one.
    ExpectNear(Run("HHV(C,2)"), {0.191, 0.382, 0.5, 0.618, 0.809, 1.0});
    ExpectNear(Run("LLV(C,2)"), {0.191, 0.191, 0.382, 0.5, 0.618, 0.809});
    ExpectNear(Run("HHVBARS(C,2)"), {0, 1, 2, 3, 4, 5});
    // C>0.4 is 0,0,1,1,1,1, counted over two bars.
    ExpectNear(Run("COUNT(C>0.4,2)"), {0, 0, 1, 2, 2, 2});
    ExpectNear(Run("SUM(C,0)"), {0.191, 0.573, 1.073, 1.691, 2.5, 3.5});
    // C crosses 0.45 between bar 1 (0.382) and bar 2 (0.5).
    ExpectNear(Run("CROSS(C,0.45)"), {0, 0, 1, 0, 0, 0});
    ExpectNear(Run("BARSLAST(C>0.6)"), {0, 0, 0, 0, 1, 1});
    // Sample standard deviation of three values, the first bars taking the first full window.
    ExpectNear(Run("STD(C,3)"), {0.15593, 0.15593, 0.15593, 0.118, 0.15593, 0.19101});
    ExpectNear(Run("LN(100)"), Series(6, std::log(100.0)));
    ExpectNear(Run("LOG(100)"), Series(6, 2.0));
    ExpectNear(Run("ASIN(1)"), Series(6, std::numbers::pi / 2));
    ExpectNear(Run("SIN(90)"), Series(6, 1.0));
}

TEST_F(SixCloses, LengthsAndDivisorsOutsideTheDefinitionFail)
{
    struct BadCase
    {
        const char* Formula;
        const char* Error;
    };
    const BadCase cases[] = {
        {"EXIST(C,0)", "EXIST(X,N) N不能小于1!"},
        {"MA(C,0)", "MA(X,N) N不能小于1!"},
        {"EMA(C,-1)", "EMA(X,N) N不能小于1!"},
        {"WMA(C,0)", "WMA(X,N) N不能小于1!"},
        {"XMA(C,0)", "XMA(X,N) N不能小于1!"},
        {"FORECAST(C,0)", "FORECAST(X,N) N不能小于1!"},
        {"SLOPE(C,1)", "SLOPE(X,N) N不能小于2!"},
        {"SMA(C,0,1)", "SMA(X,N,M) N不能小于1!"},
        {"VAR(C,1)", "VAR(X,N) N不能小于2!"},
        {"STD(C,1)", "STD(X,N) N不能小于2!"},
        {"VARP(C,0)", "VARP(X,N) N不能小于1!"},
        {"STDP(C,0)", "STDP(X,N) N不能小于1!"},
        {"DEVSQ(C,0)", "DEVSQ(X,N) N不能小于1!"},
        {"AVEDEV(C,0)", "AVEDEV(X,N) N不能小于1!"},
        {"REF(C,-1)", "REF(X,N) N不能小于0!"},
        {"HHV(C,-1)", "HHV(X,N) N不能小于0!"},
        {"MOD(C,0.5)", "MOD(A,B) B不能为0!"},
        {"MOD(10,C-C)", "MOD(A,B) B不能为0!"},
        {"POW(C-C,-1)", "POW(A,B) A为0时B不能小于0!"},
        {"MA(C,FOO)", "foo未定义!"},
        {"MA(FOO,3)", "foo未定义!"},
        {"SMA(C,FOO,1)", "foo没有定义!"},
        {"COST(C)", "尚不支持: cost函数 !"},
        {"REFDATE(C,1)", "没有Date原始数据,不能使用:REFDATE!"},
    };
    for (const BadCase& c : cases) {
        // ErrorText is cleared so each case sees only its own error text. Each case must also
        // leave no R series.
        g.ErrorText.clear();
        EXPECT_EQ(Run(c.Formula), Series{}) << c.Formula;
        EXPECT_EQ(g.ErrorText, c.Error) << c.Formula;
        EXPECT_EQ(g.FindSeries("r"), nullptr) << c.Formula;
    }
}

TEST_F(SixCloses, WindowsLongerThanTheSeries)
{
    // Any length beyond the bars gives what a length just beyond them gives, up to the largest.
    for (const char* f : {"MA", "EMA", "WMA", "XMA", "FORECAST", "SLOPE", "SUM", "COUNT", "REF", "HHV", "LLV",
                          "HHVBARS", "LLVBARS", "STD", "AVEDEV", "EXIST", "BACKSET", "FILTER", "NDAY"}) {
        const std::string name = f;
        // NDAY takes two series before N.
        const std::string args = name == "NDAY" ? "(C,O," : "(C,";
        const Series expected = Run(name + args + "1000)");
        // Both values exceed the six bars, like 1000, and must give the same series.
        for (const char* huge : {"2147483647", "99999999999"}) {
            EXPECT_EQ(Run(name + args + huge + ")"), expected) << name << " " << huge;
        }
    }
}

TEST_F(SixCloses, ResultWrittenIntoItsOwnInput)
{
    // A statement may read and write the same series. X:=REF(X,1) shifts X by one bar and keeps
    // bar 0, and C:=MA(C,3) overwrites close with its own 3-bar mean.
    ASSERT_TRUE(g.CompileText("X:=C;X:=REF(X,1);C:=MA(C,3);Y:=CROSS(Y,0.5)"));
    ExpectNear(Series(g.FindSeries("x")->Values(), g.FindSeries("x")->Values() + 6),
               {0.191, 0.191, 0.382, 0.5, 0.618, 0.809});
    ExpectNear(Series(g.FindSeries("close")->Values(), g.FindSeries("close")->Values() + 6),
               {0.191, 0.2865, 0.3577, 0.5, 0.6423, 0.809});
}

TEST_F(SixCloses, ConstantValuedFunctions)
{
    const Series dates = {20120101, 20120101, 20120102, 20120103, 20120104, 20120105};
    g.SetSeriesData("Date", dates.data(), 6);
    const std::vector<float> finance = {0, 500, 0, 0, 0, 0, 0, 250};
    const std::vector<float> dyna = {0, 1.5, 2.25};
    g.Finance = &finance;
    g.DynaInfo = &dyna;
    ASSERT_TRUE(g.CompileText("A:=CONST(C);B:=REFDATE(C,1120103);D:=FINANCE(7);E:=DYNAINFO(2);"
                              "F:=CAPITAL+0;G:=TOTALCAPITAL+0;K:=REFDATE(C,1130101)"));
    // CONST, REFDATE, FINANCE and DYNAINFO give single values, listed in ConstList with three
    // decimals. REFDATE(C,1120103) gives 0.618, the close of bar 3. FINANCE(7) reads Finance[7] =
    // 250 and DYNAINFO(2) reads DynaInfo[2] = 2.25.
    EXPECT_EQ(g.ConstList, (std::vector<std::string>{"a=1.000", "b=0.618", "d=250.000", "e=2.250"}));
    EXPECT_DOUBLE_EQ(g.FindSeries("f")->Values()[0], 2.5);
    EXPECT_DOUBLE_EQ(g.FindSeries("g")->Values()[0], 5.0);
    // Out of the table's range the call fails without a text.
    ASSERT_TRUE(g.CompileText("D:=FINANCE(65)"));
    EXPECT_EQ(g.Run(), 0);
    // Without a Finance table, FINANCE fails as well and Run returns 0.
    g.Finance = nullptr;
    ASSERT_TRUE(g.CompileText("D:=FINANCE(7)"));
    EXPECT_EQ(g.Run(), 0);
}

TEST_F(SixCloses, DrawingCommandsAndRange)
{
    // Drawing calls go to OutList with lower-case arguments and their comparison moved into L_0_0,
    // and COLORRED does not appear in the entry. RANGE adds no entry, so there are only two.
    ASSERT_TRUE(g.CompileText("STICKLINE(C>O,C,O,4,0),COLORRED;RANGE(C,1,2);PARTLINE(C,1,2)"));
    ASSERT_EQ(g.OutList.size(), 2u);
    EXPECT_EQ(g.OutList[0], "stickline=l_0_0,c,o,4,0");
    EXPECT_EQ(g.OutList[1], "partline=c,1,2");
}

TEST(TGSFunctionsPrecision, PricesWithTinyVarianceKeepTheirDigits)
{
    // 19999 closes, the most the series store accepts, at 2000 with noise of 1e-5. Every seventh
    // bar of STD, AVEDEV and VARP must match the two-pass reference within a relative 1e-4, or
    // 1e-3 for VARP.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 1e-5);
    Series c(19999);
    for (double& v : c) {
        v = 2000 + noise(rng);
    }
    TGS g;
    g.SetSeriesData("close", c.data(), static_cast<int>(c.size()));
    ASSERT_TRUE(g.CompileText("S:=STD(C,250);A:=AVEDEV(C,250);V:=VARP(C,20)"));
    const Series std = Statistic(c, 250, Std);
    const Series avedev = Statistic(c, 250, AveDev);
    const Series varp = Statistic(c, 20, VarP);
    for (size_t i = 0; i < c.size(); i += 7) {
        ASSERT_NEAR(g.FindSeries("s")->Values()[i], std[i], 1e-4 * std[i]) << i;
        ASSERT_NEAR(g.FindSeries("a")->Values()[i], avedev[i], 1e-4 * avedev[i]) << i;
        ASSERT_NEAR(g.FindSeries("v")->Values()[i], varp[i], 1e-3 * varp[i]) << i;
    }
}
