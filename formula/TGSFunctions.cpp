// The built-in functions of the formula engine and their registration.
//
// Window functions run in one pass over the bars whatever their length (running sums, monotonic
// deques for the extremes). A window length or divisor outside what a function defines makes the
// call fail with a text naming the function and the argument; no function puts NaN or infinity
// into a series because of its own window or divisor.
#include "FormulaText.h"
#include "TGS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numbers>

namespace kmx {

using formula::TruncToInt;
using formula::TruncToInt64;

namespace {

// The work slot Output uses. The functions here use double slots 0 and 1 and int slot 0 for their
// own scratch, so the two never share memory.
constexpr int kOutputSlot = 3;

std::string Undefined(const std::string& arg)
{
    return arg + "未定义!";
}

bool Fail(TGS& g, std::string text)
{
    // Handlers can write "return Fail(g, ...)" to set the message and fail in one step.
    g.ErrorText = std::move(text);
    return false;
}

// The result series of a call, written through a buffer. When the result variable is also one of
// the inputs (X:=REF(X,1), C:=MA(C,5)) the buffer is scratch space holding the variable's earlier
// values, copied back when the call completes.
class Output
{
public:
    // GetOrCreateVar decides the count. Results are written straight into the variable unless an
    // input is that variable's own data. For REF(X,1) into X, writing in place would overwrite
    // X[i] before bar i+1 reads it, so the output goes to scratch prefilled with the old values,
    // and bars the function does not write keep them.
    Output(TGS& g, const std::string& name, int count, std::initializer_list<const double*> inputs)
        : FTarget(g.GetOrCreateVar(name, count)), FCount(FTarget->Count)
    {
        FData = FTarget->Values();
        for (const double* input : inputs) {
            if (input == FData) {
                FData = g.WorkDoubles(kOutputSlot, FCount);
                std::memcpy(FData, FTarget->Values(), sizeof(double) * static_cast<size_t>(FCount));
                FScratch = true;
                break;
            }
        }
    }
    ~Output()
    {
        // The scratch is copied back only when it was used and the call was not discarded.
        if (FScratch && FCommit) {
            std::memcpy(FTarget->Values(), FData, sizeof(double) * static_cast<size_t>(FCount));
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    double* Data() { return FData; }
    int Count() const { return FCount; }
    // A call that fails after making its output leaves the variable as it was.
    void Discard() { FCommit = false; }

private:
    Tbian* FTarget;
    int FCount;
    double* FData = nullptr;
    bool FScratch = false;
    bool FCommit = true;
};

std::string Upper(const std::string& text)
{
    return formula::AsciiUpper(text);
}

// "MA(X,N) N不能小于1!": the function, its arguments and the least value the argument may take.
bool FailBelow(TGS& g, const std::string& funcName, const char* signature, const char* arg, int minimum)
{
    return Fail(g, Upper(funcName) + "(" + signature + ") " + arg + "不能小于" + std::to_string(minimum) + "!");
}

// For the functions of a series and a value that define every N.
constexpr int kAnyN = std::numeric_limits<int>::min();

// The prologue of F(X, N) over one series: N resolves first (by value), then X as a series; an N
// below `minimum` (truncated to a whole number) fails before the result exists. body(x, r, n, value)
// then fills the result r of the n bars of x, value being N as given.
template <class Body>
bool SeriesAndValue(TGS& g,
                    const std::string& name,
                    const std::string& funcName,
                    const TFuncArgs& args,
                    int minimum,
                    Body body)
{
    double value;
    // N is resolved before X, so an undefined N is the one reported when both are undefined.
    if (!g.GetValue(args[1], value)) {
        return Fail(g, Undefined(args[1]));
    }
    const Tbian* xs = g.GetSeries(args[0]);
    if (!xs) {
        return Fail(g, Undefined(args[0]));
    }
    // N is truncated first: 0.9 becomes 0 and fails a minimum of 1.
    if (TruncToInt(value) < minimum) {
        return FailBelow(g, funcName, "X,N", "N", minimum);
    }
    const double* x = xs->Values();
    // The result has as many bars as X.
    Output out(g, name, xs->Count, {x});
    body(x, out.Data(), out.Count(), value);
    return true;
}

// SeriesAndValue for a window of N bars: body(x, r, n, period) gets N truncated to whole bars.
template <class Body>
bool WindowFunction(TGS& g,
                    const std::string& name,
                    const std::string& funcName,
                    const TFuncArgs& args,
                    int minimum,
                    Body body)
{
    return SeriesAndValue(g, name, funcName, args, minimum, [&body](const double* x, double* r, int n, double value) {
        body(x, r, n, TruncToInt(value));
    });
}

// ---- Window group ----

// Exponential smoothing from bar `from` on, s being the value before it: S = fresh*X + keep*S,
// the weights of EMA, SMA and DMA divided out once: one multiply-add per bar.
void Smooth(const double* x, double* r, int from, int n, double fresh, double keep, double s)
{
    for (int i = from; i < n; ++i) {
        // Example: fresh 0.5, keep 0.5, s 2 and X 4 give 3.
        s = fresh * x[i] + keep * s;
        r[i] = s;
    }
}

bool DoMa(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, 1, [](const double* x, double* r, int n, int period) {
        double sum = 0;
        // Before N bars, the average covers all bars so far; MA(X,3) of 1,2,3,4 gives 1, 1.5, 2,
        // 3.
        const int warm = std::min(period, n);
        for (int i = 0; i < warm; ++i) {
            sum += x[i];
            r[i] = sum / (i + 1);
        }
        const double inv = 1.0 / period;
        for (int i = warm; i < n; ++i) {
            sum += x[i] - x[i - period];
            r[i] = sum * inv;
        }
    });
}

bool DoEma(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, 1, [](const double* x, double* r, int n, int period) {
        if (n == 0) {
            return;
        }
        // Bar 0 takes X itself, and bars 1 to N-1 use (2*X+(i-1)*E)/(i+1); so bar 1 equals X[1]
        // and bar 2 is (2*X[2]+E)/3.
        double e = x[0];
        r[0] = e;
        const int warm = std::min(period, n);
        for (int i = 1; i < warm; ++i) {
            e = (2 * x[i] + (i - 1) * e) / (i + 1);
            r[i] = e;
        }
        // (2*X + (N-1)*E) / (N+1).
        Smooth(x, r, warm, n, 2.0 / (period + 1.0), (period - 1.0) / (period + 1.0), e);
    });
}

// Weighted moving average: newest weight N, oldest weight 1; before N bars all bars so far.
void ComputeWma(const double* x, double* r, int n, int period)
{
    double weighted = 0;
    double plain = 0;
    const int warm = std::min(period, n);
    for (int i = 0; i < warm; ++i) {
        weighted += (i + 1) * x[i];
        plain += x[i];
        // The divisor is the sum of weights 1..i+1, e.g. 6 at bar 2.
        r[i] = weighted / ((i + 1.0) * (i + 2.0) / 2.0);
    }
    // Example N=2 with X=1,2,3: 1, 5/3, then 8/3, which is (2*3+1*2)/3.
    const double div = period * (period + 1.0) / 2.0;
    for (int i = warm; i < n; ++i) {
        // Every weight drops by one (the oldest to zero) and the new bar enters with weight N.
        weighted += period * x[i] - plain;
        plain += x[i] - x[i - period];
        r[i] = weighted / div;
    }
}

bool DoWma(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, 1, ComputeWma);
}

bool DoForecast(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, 1, [&g](const double* x, double* r, int n, int period) {
        // The WMA goes to work slot 0 at full length. The plain average covers min(i+1, N) bars,
        // so both averages warm up the same way.
        double* wma = g.WorkDoubles(0, n);
        ComputeWma(x, wma, n, period);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            sum += x[i];
            if (i >= period) {
                sum -= x[i - period];
            }
            const double ma = sum / std::min(i + 1, period);
            r[i] = 3 * wma[i] - 2 * ma;
        }
    });
}

bool DoXma(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, 1, [](const double* x, double* r, int n, int period) {
        // h = N/2+1. N=5 gives [i-2, i+2], a window centred on bar i that reads later bars; N=4
        // gives [i-1, i+1]. Near either end the window is clipped, and the divisor counts only the
        // bars inside it. The 64-bit values keep i+h from overflowing for large N.
        const int64_t h = period / 2 + 1;
        // The window [i+h-N, i+N-h], clipped to the series, moves forward with i at both ends.
        int lo = 0;
        int hi = -1;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const int64_t wantLo = std::max<int64_t>(0, i + h - period);
            const int64_t wantHi = std::min<int64_t>(n - 1, i + (period - h));
            while (hi < wantHi) {
                sum += x[++hi];
            }
            while (lo < wantLo) {
                sum -= x[lo++];
            }
            r[i] = sum / (hi - lo + 1);
        }
    });
}

// Sum of t*t for t from p to q.
double SumSquares(int64_t p, int64_t q)
{
    auto upTo = [](int64_t k) -> double {
        // Sum of t*t for 0 <= t <= k (k >= 0), or minus the sum for k < t <= -1 (k < 0).
        if (k >= 0) {
            // The products are taken in double, so a large k cannot overflow.
            return static_cast<double>(k) * (k + 1) * (2 * k + 1) / 6.0;
        }
        const int64_t m = -k - 1;
        return -static_cast<double>(m) * (m + 1) * (2 * m + 1) / 6.0;
    };
    // Example: SumSquares(-1,1) = upTo(1) - upTo(-2) = 1 - (-1) = 2, which is 1+0+1.
    return upTo(q) - upTo(p - 1);
}

bool DoSlope(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    // With N=1 the divisor SumSquares(0,0) used from bar N on would be 0, hence the minimum of 2.
    return WindowFunction(g, name, funcName, args, 2, [](const double* x, double* r, int n, int period) {
        double sum = 0;
        const int warm = std::min(period, n);
        for (int i = 0; i < warm; ++i) {
            sum += x[i];
            // Example: at bar 0, f is 1 and SumSquares(1,1) is 1, so the result is X[0]; at bar 1,
            // SumSquares(0,1) is 1, so the result is X[0]+X[1].
            const int64_t f = (i + 2) / 2;
            r[i] = f * sum / SumSquares(f - i, f);
        }
        // From bar N on, the N bars before the current one.
        const int64_t f = (static_cast<int64_t>(period) + 1) / 2;
        const double factor = f / SumSquares(f - period, f - 1);
        for (int i = warm; i < n; ++i) {
            // At bar N the sum already holds bars 0..N-1, exactly the N bars before it, so it
            // moves only from N+1 on. With N=2, f is 1 and the factor is 1, so the result is
            // X[i-1]+X[i-2].
            if (i > period) {
                sum += x[i - 1] - x[i - 1 - period];
            }
            r[i] = factor * sum;
        }
    });
}

bool DoDma(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    // A is used as given, neither truncated nor range-checked: A=0.25 gives S = 0.25*X + 0.75*S.
    return SeriesAndValue(g, name, funcName, args, kAnyN, [](const double* x, double* r, int n, double a) {
        if (n == 0) {
            return;
        }
        r[0] = x[0];
        Smooth(x, r, 1, n, a, 1 - a, x[0]);
    });
}

bool DoSum(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, kAnyN, [](const double* x, double* r, int n, int period) {
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            sum += x[i];
            // N ≤ 0 sums all bars so far: SUM(X,0) of 1,2,3 gives 1,3,6.
            if (period > 0 && i >= period) {
                sum -= x[i - period];
            }
            r[i] = sum;
        }
    });
}

bool DoSumBars(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return SeriesAndValue(g, name, funcName, args, kAnyN, [](const double* x, double* r, int n, double limit) {
        // For bar i the result is the smallest d for which X[i-d..i] sums above the limit, or i
        // when even all bars so far do not.
        bool nonNegative = true;
        for (int i = 0; i < n && nonNegative; ++i) {
            nonNegative = x[i] >= 0;
        }
        if (nonNegative) {
            // With no negative values the first bar of the shortest sum only moves forward.
            int k = 0;
            double sum = 0;
            for (int i = 0; i < n; ++i) {
                sum += x[i];
                // x[k] is dropped only while the rest still exceeds the limit, which leaves the
                // shortest suffix. With X=5,1,1 and limit 6, bar 2 sums to 7 but 1+1 does not
                // exceed, so k stays 0 and the result is 2.
                while (k < i && sum - x[k] > limit) {
                    sum -= x[k++];
                }
                r[i] = sum > limit ? i - k : i;
            }
            return;
        }
        // A negative value can bring a longer suffix back under the limit, so each bar is scanned
        // back on its own.
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            int found = i;
            for (int d = 0; d <= i; ++d) {
                sum += x[i - d];
                if (sum > limit) {
                    found = d;
                    break;
                }
            }
            r[i] = found;
        }
    });
}

bool DoCount(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, kAnyN, [](const double* x, double* r, int n, int period) {
        int count = 0;
        for (int i = 0; i < n; ++i) {
            // Counts the bars with X > 0 among the last N, or among all bars so far when N ≤ 0.
            count += x[i] > 0;
            if (period > 0 && i >= period) {
                count -= x[i - period] > 0;
            }
            r[i] = count;
        }
    });
}

bool DoRef(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, 0, [](const double* x, double* r, int n, int shift) {
        for (int i = 0; i < n; ++i) {
            // Bars before the shift take the first bar's value: REF(X,2) gives X0, X0, X0, X1, ...
            r[i] = i >= shift ? x[i - shift] : x[0];
        }
    });
}

// HHV, LLV, HHVBARS, LLVBARS over the last N bars including the current one (all bars so far for
// N = 0). A deque of bar indices keeps the candidates; equal values keep the oldest in front.
template <bool Highest, bool Index>
void ComputeExtreme(TGS& g, const double* x, double* r, int n, int period)
{
    // N = 0 covers all bars so far. The strict comparison keeps the earlier bar on a tie, and
    // Index gives that bar's 0-based position.
    if (period == 0) {
        int best = 0;
        for (int i = 0; i < n; ++i) {
            if (Highest ? x[i] > x[best] : x[i] < x[best]) {
                best = i;
            }
            r[i] = Index ? best : x[best];
        }
        return;
    }
    if constexpr (!Index) {
        // Values only: the maxima (minima) of each block of N bars taken from its start and from
        // its end; a window of N bars spans at most two blocks. No branch depends on the data.
        auto pick = [](double a, double b) { return Highest ? (b > a ? b : a) : (b < a ? b : a); };
        // Work slots 0 and 1 hold, for each bar, the extreme from its block's start up to it and
        // from it to its block's end.
        double* fromStart = g.WorkDoubles(0, n);
        double* fromEnd = g.WorkDoubles(1, n);
        for (int block = 0; block < n; block += period) {
            const int end = std::min(n, block + period);
            fromStart[block] = x[block];
            for (int i = block + 1; i < end; ++i) {
                fromStart[i] = pick(fromStart[i - 1], x[i]);
            }
            fromEnd[end - 1] = x[end - 1];
            for (int i = end - 2; i >= block; --i) {
                fromEnd[i] = pick(x[i], fromEnd[i + 1]);
            }
        }
        // Bars before N-1 read fromStart, since the first block begins at bar 0 and covers them
        // all.
        const int warm = std::min(period - 1, n);
        for (int i = 0; i < warm; ++i) {
            r[i] = fromStart[i];
        }
        for (int i = warm; i < n; ++i) {
            // The window [i-N+1, i] starts in one block and ends in the same block or the next, so
            // fromEnd at its start and fromStart at i cover it. With N=3 at bar 4, fromEnd[2]
            // covers bar 2 and fromStart[4] covers bars 3 and 4.
            r[i] = pick(fromEnd[i - period + 1], fromStart[i]);
        }
        return;
    }
    // The index deque lives in int work slot 0. Each bar enters once, so n slots suffice and the
    // pass is linear.
    int* deque = g.WorkInts(0, n);
    int head = 0;
    int tail = 0;
    for (int i = 0; i < n; ++i) {
        const double v = x[i];
        // Only strictly worse entries are removed, so an equal older value stays in front and a
        // tie reports the oldest bar.
        while (tail > head && (Highest ? x[deque[tail - 1]] < v : x[deque[tail - 1]] > v)) {
            --tail;
        }
        deque[tail++] = i;
        // The window moves one bar per step, so at most one index leaves it each time.
        if (deque[head] <= i - period) {
            ++head;
        }
        r[i] = Index ? deque[head] : x[deque[head]];
    }
}

template <bool Highest, bool Index>
bool DoExtreme(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, 0, [&g](const double* x, double* r, int n, int period) {
        ComputeExtreme<Highest, Index>(g, x, r, n, period);
    });
}

bool DoBackSet(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, kAnyN, [](const double* x, double* r, int n, int period) {
        // Bar i is set when the nearest bar j >= i with X exactly 1 lies at most N bars after it.
        int64_t next = -1;
        for (int i = n - 1; i >= 0; --i) {
            if (x[i] == 1) {
                next = i;
            }
            if (next >= 0 && next - i <= period) {
                r[i] = 1;
            }
        }
    });
}

bool DoFilter(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, kAnyN, [](const double* x, double* r, int n, int period) {
        // A bar with X > 0 always gives 1 and restarts the count; the next N bars with X ≤ 0 give
        // 0, and bars further away keep what the buffer holds.
        int64_t last = -1;
        for (int i = 0; i < n; ++i) {
            if (x[i] > 0) {
                r[i] = 1;
                last = i;
            } else if (last >= 0 && i - last <= period) {
                r[i] = 0;
            }
        }
    });
}

// ---- Statistics group ----

enum StatKind
{
    // Picks what ComputeStat makes of a window's sum of squared deviations, or selects the mean
    // absolute deviation.
    skVar,
    skVarP,
    skStd,
    skStdP,
    skDevSq,
    skAveDev
};

// Mean absolute deviation over every window of N values, O(n log n): the values are ranked once
// and two Fenwick trees keep the count and the sum of the window's values by rank.
void ComputeAveDev(TGS& g, const double* x, double* r, int n, int period)
{
    bool finite = true;
    for (int i = 0; i < n && finite; ++i) {
        finite = std::isfinite(x[i]);
    }
    // A non-finite value cannot be ranked by the sorting below, so each window is summed directly,
    // in N steps per bar.
    if (!finite) {
        for (int i = period - 1; i < n; ++i) {
            double mean = 0;
            for (int j = i - period + 1; j <= i; ++j) {
                mean += x[j];
            }
            mean /= period;
            double dev = 0;
            for (int j = i - period + 1; j <= i; ++j) {
                dev += std::fabs(x[j] - mean);
            }
            r[i] = dev / period;
        }
        return;
    }
    // Values are taken relative to the first bar so that prices with tiny spreads keep their digits.
    const double origin = x[0];
    // The values, sorted with duplicates removed, define the ranks; work slots 0 and 1 and int
    // slot 0 are used.
    double* sorted = g.WorkDoubles(0, n);
    for (int i = 0; i < n; ++i) {
        sorted[i] = x[i] - origin;
    }
    std::sort(sorted, sorted + n);
    const int m = static_cast<int>(std::unique(sorted, sorted + n) - sorted);
    double* sumTree = g.WorkDoubles(1, m + 1);
    int* countTree = g.WorkInts(0, m + 1);
    std::fill(sumTree, sumTree + m + 1, 0.0);
    std::fill(countTree, countTree + m + 1, 0);
    // Ranks start at 1, because a Fenwick tree does not use index 0.
    auto rankOf = [&](double v) { return static_cast<int>(std::lower_bound(sorted, sorted + m, v) - sorted) + 1; };
    // Adds or removes a value's count and sum at its rank and at every tree node above it.
    auto update = [&](double v, int sign) {
        for (int k = rankOf(v); k <= m; k += k & -k) {
            sumTree[k] += sign * v;
            countTree[k] += sign;
        }
    };
    double windowSum = 0;
    for (int i = 0; i < n; ++i) {
        const double v = x[i] - origin;
        update(v, 1);
        windowSum += v;
        if (i >= period) {
            const double old = x[i - period] - origin;
            update(old, -1);
            windowSum -= old;
        }
        if (i < period - 1) {
            continue;
        }
        const double mean = windowSum / period;
        // Prefix over the ranks of values not above the mean.
        int k = static_cast<int>(std::upper_bound(sorted, sorted + m, mean) - sorted);
        double lowSum = 0;
        int lowCount = 0;
        for (; k > 0; k -= k & -k) {
            lowSum += sumTree[k];
            lowCount += countTree[k];
        }
        // Values at or below the mean add mean−v and the rest add v−mean. Example window 1,2,6:
        // the mean is 3, the low side gives 3*2−3 = 3, the high side 6−3 = 3, so the result is 6/3
        // = 2. The shift by origin leaves the differences unchanged.
        const double dev = (mean * lowCount - lowSum) + ((windowSum - lowSum) - mean * (period - lowCount));
        // Rounding can leave a tiny negative sum, which is clamped to 0.
        r[i] = std::max(0.0, dev) / period;
    }
}

template <StatKind Kind>
void ComputeStat(TGS& g, const double* x, double* r, int n, int period)
{
    // With fewer bars than N nothing is written, not even the early bars.
    if (n < period) {
        return;
    }
    if constexpr (Kind == skAveDev) {
        ComputeAveDev(g, x, r, n, period);
    } else {
        auto value = [period](double m2) {
            // Rounding can make m2 slightly negative; it is clamped before any square root.
            if (m2 < 0) {
                m2 = 0;
            }
            switch (Kind) {
            case skVar:
                return m2 / (period - 1);
            case skVarP:
                return m2 / period;
            case skStd:
                return std::sqrt(m2 / (period - 1));
            case skStdP:
                return std::sqrt(m2 / period);
            default:
                return m2;
            }
        };
        // Welford's update, sliding: the mean and the sum of squared deviations move by the
        // difference of the entering and the leaving value; the window is summed afresh each time
        // it has been replaced entirely, so rounding cannot build up.
        double mean = 0;
        double m2 = 0;
        for (int i = 0; i < period; ++i) {
            const double d = x[i] - mean;
            mean += d / (i + 1);
            m2 += d * (x[i] - mean);
        }
        r[period - 1] = value(m2);
        for (int i = period; i < n; ++i) {
            // Each time a window aligned to bar 0 is complete, it is summed afresh.
            if ((i + 1) % period == 0) {
                double sum = 0;
                for (int j = i - period + 1; j <= i; ++j) {
                    sum += x[j];
                }
                mean = sum / period;
                m2 = 0;
                for (int j = i - period + 1; j <= i; ++j) {
                    const double d = x[j] - mean;
                    m2 += d * d;
                }
            } else {
                const double incoming = x[i];
                const double outgoing = x[i - period];
                const double oldMean = mean;
                mean += (incoming - outgoing) / period;
                // Example N=2: the window 1,3 has mean 2 and m2 2; with 5 entering and 1 leaving,
                // the mean becomes 4 and m2 gains 4*(5−4+1−2) = 0, which matches 3,5 with m2 2.
                m2 += (incoming - outgoing) * (incoming - mean + outgoing - oldMean);
            }
            r[i] = value(m2);
        }
    }
    // Bars before N-1 copy the first full window's value.
    for (int i = 0; i < period - 1; ++i) {
        r[i] = r[period - 1];
    }
}

template <StatKind Kind>
bool DoStat(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    // VAR and STD divide by N−1, so they need N ≥ 2.
    constexpr int minimum = (Kind == skVar || Kind == skStd) ? 2 : 1;
    return WindowFunction(g, name, funcName, args, minimum, [&g](const double* x, double* r, int n, int period) {
        ComputeStat<Kind>(g, x, r, n, period);
    });
}

// ---- Two-operand and one-operand groups ----

bool Operands(TGS& g, const TFuncArgs& args, std::initializer_list<TOperand*> operands)
{
    size_t k = 0;
    for (TOperand* operand : operands) {
        // Operands are resolved in order, and the first failure stops the call with whatever
        // ResolveOperand reported.
        if (!g.ResolveOperand(args[k++], *operand)) {
            return false;
        }
    }
    return true;
}

// The result of a call over all bars with value(i) for bar i, from the first bar to compute on.
template <class F>
bool EveryBar(TGS& g, const std::string& name, std::initializer_list<const double*> inputs, F value)
{
    Output out(g, name, g.BarCount(), inputs);
    double* r = out.Data();
    const int n = out.Count();
    // Bars before StartBar are not written and keep what the Output buffer holds.
    for (int i = std::max(0, g.StartBar); i < n; ++i) {
        r[i] = value(i);
    }
    return true;
}

// F(A, B) bar by bar; A and B are each a series or a value. A bar to compute where valid(a, b) is
// false fails the call with errorText before its result exists.
template <class Valid, class F>
bool Binary(TGS& g, const std::string& name, const TFuncArgs& args, Valid valid, const char* errorText, F f)
{
    TOperand a;
    TOperand b;
    if (!Operands(g, args, {&a, &b})) {
        return false;
    }
    const int n = g.BarCount();
    // Validity is checked over the same bars before Output exists, so a failing call neither
    // creates nor changes the result variable.
    for (int i = std::max(0, g.StartBar); i < n; ++i) {
        if (!valid(a.At(i), b.At(i))) {
            return Fail(g, errorText);
        }
    }
    return EveryBar(g, name, {a.Series, b.Series}, [&](int i) { return f(a.At(i), b.At(i)); });
}

// F(A, B) defined for all operands.
template <class F>
bool Binary(TGS& g, const std::string& name, const TFuncArgs& args, F f)
{
    // Every operand is valid here, so the empty error text is never used.
    auto defined = [](double, double) { return true; };
    return Binary(g, name, args, defined, "", f);
}

bool DoMax(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return Binary(g, name, args, [](double a, double b) { return a > b ? a : b; });
}

bool DoMin(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return Binary(g, name, args, [](double a, double b) { return a > b ? b : a; });
}

bool DoPow(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    // Only zero raised to a negative power is rejected; every other case is left to std::pow.
    auto defined = [](double a, double b) { return !(a == 0 && b < 0); };
    return Binary(g, name, args, defined, "POW(A,B) A为0时B不能小于0!",
                  [](double a, double b) { return std::pow(a, b); });
}

bool DoMod(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    auto defined = [](double, double b) { return TruncToInt64(b) != 0; };
    return Binary(g, name, args, defined, "MOD(A,B) B不能为0!", [](double a, double b) {
        const int64_t p = TruncToInt64(a);
        const int64_t q = TruncToInt64(b);
        // Both operands are truncated, and % truncates toward zero: MOD(-7,3) is -1 and
        // MOD(7.9,2.5) is 1. B = -1 answers 0, which p % -1 would give anyway, without the
        // overflow of dividing the lowest int64 by -1.
        return q == -1 ? 0.0 : static_cast<double>(p % q);
    });
}

bool DoCross(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    TOperand a;
    TOperand b;
    if (!Operands(g, args, {&a, &b})) {
        return false;
    }
    // Example: A going 1 then 3 against B 2 then 2 gives 1 at the second bar; being equal on
    // either bar does not count, and bar 0 is always 0.
    return EveryBar(g, name, {a.Series, b.Series},
                    [&](int i) { return i > 0 && a.At(i - 1) < b.At(i - 1) && a.At(i) > b.At(i) ? 1 : 0; });
}

template <class F>
bool Unary(TGS& g, const std::string& name, const TFuncArgs& args, F f)
{
    TOperand a;
    if (!Operands(g, args, {&a})) {
        return false;
    }
    return EveryBar(g, name, {a.Series}, [&](int i) { return f(a.At(i)); });
}

// SIN(90) is therefore 1.
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

bool DoUnary(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    // Dispatches on the lowercase name the function is registered under; an unregistered name
    // returns false and leaves ErrorText untouched.
    const std::string& f = funcName;
    if (f == "abs") {
        return Unary(g, name, args, [](double a) { return std::fabs(a); });
    }
    if (f == "sin") {
        return Unary(g, name, args, [](double a) { return std::sin(a * kRadiansPerDegree); });
    }
    if (f == "cos") {
        return Unary(g, name, args, [](double a) { return std::cos(a * kRadiansPerDegree); });
    }
    if (f == "tan") {
        return Unary(g, name, args, [](double a) { return std::tan(a * kRadiansPerDegree); });
    }
    // The inverse functions take the value itself and answer in radians.
    if (f == "asin") {
        return Unary(g, name, args, [](double a) { return std::asin(a); });
    }
    if (f == "acos") {
        return Unary(g, name, args, [](double a) { return std::acos(a); });
    }
    if (f == "atan") {
        return Unary(g, name, args, [](double a) { return std::atan(a); });
    }
    if (f == "sqrt") {
        return Unary(g, name, args, [](double a) { return std::sqrt(a); });
    }
    if (f == "exp") {
        return Unary(g, name, args, [](double a) { return std::exp(a); });
    }
    if (f == "log") {
        return Unary(g, name, args, [](double a) { return std::log10(a); });
    }
    if (f == "ln") {
        return Unary(g, name, args, [](double a) { return std::log(a); });
    }
    if (f == "reverse") {
        return Unary(g, name, args, [](double a) { return -a; });
    }
    if (f == "sgn") {
        return Unary(g, name, args, [](double a) { return a > 0 ? 1.0 : a < 0 ? -1.0 : 0.0; });
    }
    if (f == "not") {
        return Unary(g, name, args, [](double a) { return a == 0 ? 1.0 : 0.0; });
    }
    if (f == "ceiling") {
        return Unary(g, name, args, [](double a) { return std::ceil(a); });
    }
    if (f == "floor") {
        return Unary(g, name, args, [](double a) { return std::floor(a); });
    }
    if (f == "intpart") {
        return Unary(g, name, args, [](double a) { return std::trunc(a); });
    }
    return false;
}

bool DoBarsFunctions(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    TOperand a;
    if (!Operands(g, args, {&a})) {
        return false;
    }
    Output out(g, name, g.BarCount(), {a.Series});
    double* r = out.Data();
    const int n = out.Count();
    // The loops below still start at bar 0, so bars before StartBar update last and first without
    // being written.
    const int start = std::max(0, g.StartBar);
    if (funcName == "barscount") {
        for (int i = start; i < n; ++i) {
            r[i] = i + 1;
        }
    } else if (funcName == "barslast") {
        // The current bar is not examined.
        int last = -1;
        for (int i = 0; i < n; ++i) {
            if (i >= start) {
                r[i] = last >= 0 ? i - last : 0;
            }
            if (a.At(i) > 0) {
                last = i;
            }
        }
    } else {
        // BARSSINCE: the index of the first bar with A > 0 among the bars before the current one,
        // 0 until then. If A is first positive at bar 3, the result is 0 through bar 3 and 3
        // afterwards.
        int first = -1;
        for (int i = 0; i < n; ++i) {
            if (i >= start) {
                r[i] = first >= 0 ? first : 0;
            }
            if (first < 0 && a.At(i) > 0) {
                first = i;
            }
        }
    }
    return true;
}

// ---- Functions with their own handler ----

bool DoIf(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    // The condition must name a series; any nonzero value picks A. Every bar is written, not just
    // those from StartBar on.
    const Tbian* cs = g.GetSeries(args[0]);
    TOperand a;
    TOperand b;
    if (!cs || !g.ResolveOperand(args[1], a) || !g.ResolveOperand(args[2], b)) {
        return false;
    }
    const double* c = cs->Values();
    Output out(g, name, g.BarCount(), {c, a.Series, b.Series});
    double* r = out.Data();
    const int n = out.Count();
    for (int i = 0; i < n; ++i) {
        r[i] = c[i] != 0 ? a.At(i) : b.At(i);
    }
    return true;
}

bool DoSma(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    const Tbian* xs = g.GetSeries(args[0]);
    if (!xs) {
        return false;
    }
    double nv;
    double mv;
    if (!g.GetValue(args[1], nv)) {
        return Fail(g, args[1] + "没有定义!");
    }
    if (!g.GetValue(args[2], mv)) {
        return Fail(g, args[2] + "没有定义!");
    }
    const int period = TruncToInt(nv);
    // M is truncated but not range-checked.
    const double weight = TruncToInt(mv);
    if (period < 1) {
        return FailBelow(g, funcName, "X,N,M", "N", 1);
    }
    const double* x = xs->Values();
    Output out(g, name, xs->Count, {x});
    double* r = out.Data();
    const int n = out.Count();
    if (n == 0) {
        return true;
    }
    // Example SMA(X,3,1) with X=3,6: bar 0 is 1, and bar 1 is 6/3 + (2/3)*1 ≈ 2.667.
    r[0] = x[0] / period;
    // (M*X + (N-M)*S) / N.
    Smooth(x, r, 1, n, weight / period, (period - weight) / period, r[0]);
    return true;
}

bool DoBarsLastCount(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    TOperand a;
    if (!g.ResolveOperand(args[0], a)) {
        return Fail(g, Undefined(args[0]));
    }
    Output out(g, name, g.BarCount(), {a.Series});
    double* r = out.Data();
    const int n = out.Count();
    int run = 0;
    for (int i = 0; i < n; ++i) {
        // Example: X=1,1,0,1 gives 1,2,0,1.
        run = a.At(i) != 0 ? run + 1 : 0;
        r[i] = run;
    }
    return true;
}

bool DoExist(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return WindowFunction(g, name, funcName, args, 1, [](const double* x, double* r, int n, int period) {
        // The window sum is kept in float; a bar gives 1 when the sum of its last N bars is above
        // 0.
        float sum = 0;
        for (int i = 0; i < n; ++i) {
            sum += static_cast<float>(x[i]);
            if (i >= period) {
                sum -= static_cast<float>(x[i - period]);
            }
            r[i] = sum > 0 ? 1 : 0;
        }
    });
}

// Bars from `from` on where X has equalled exactly 1 for the last `length` bars and not longer,
// for EVERY and LAST.
bool RunOfOnes(TGS& g, const std::string& name, const TOperand& x, int64_t from, int64_t length)
{
    Output out(g, name, g.BarCount(), {x.Series});
    double* r = out.Data();
    const int n = out.Count();
    int64_t run = 0;
    for (int i = 0; i < n; ++i) {
        // Example EVERY(X,3) with X=1,1,1,1: bar 2 gives 1, but bar 3 gives 0 because the run
        // there is 4.
        run = x.At(i) == 1 ? run + 1 : 0;
        r[i] = i >= from && run == length ? 1 : 0;
    }
    return true;
}

bool DoEvery(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    TOperand x;
    double nv;
    if (!g.ResolveOperand(args[0], x)) {
        return Fail(g, Undefined(args[0]));
    }
    if (!g.GetValue(args[1], nv)) {
        return Fail(g, Undefined(args[1]));
    }
    const int64_t period = TruncToInt(nv);
    return RunOfOnes(g, name, x, period, period);
}

bool DoLast(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    TOperand x;
    double av;
    double bv;
    if (!g.ResolveOperand(args[0], x)) {
        return Fail(g, Undefined(args[0]));
    }
    if (!g.GetValue(args[1], av)) {
        return Fail(g, Undefined(args[1]));
    }
    if (!g.GetValue(args[2], bv)) {
        return Fail(g, Undefined(args[2]));
    }
    const int64_t a = TruncToInt(av);
    const int64_t b = TruncToInt(bv);
    // Only 0 < B < A gives a result; otherwise the call succeeds without creating the variable.
    // LAST(X,5,2) needs a run of exactly 3 ones, from bar 5 on.
    if (!(0 < b && b < a)) {
        return true;
    }
    return RunOfOnes(g, name, x, a, a - b);
}

bool DoNDay(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    const Tbian* xs = g.GetSeries(args[0]);
    if (!xs) {
        return Fail(g, Undefined(args[0]));
    }
    const Tbian* ys = g.GetSeries(args[1]);
    if (!ys) {
        return Fail(g, Undefined(args[1]));
    }
    double nv;
    if (!g.GetValue(args[2], nv)) {
        return Fail(g, Undefined(args[2]));
    }
    const int period = TruncToInt(nv);
    const double* x = xs->Values();
    const double* y = ys->Values();
    Output out(g, name, g.BarCount(), {x, y});
    double* r = out.Data();
    const int n = out.Count();
    // N = 0 gives 1 at every bar and a negative N gives 0.
    if (period <= 0) {
        std::fill(r, r + n, period == 0 ? 1.0 : 0.0);
        return true;
    }
    int count = 0;
    for (int i = 0; i < n; ++i) {
        count += x[i] > y[i];
        if (i >= period) {
            count -= x[i - period] > y[i - period];
        }
        // A bar gives 1 only when X > Y held on each of its last N bars, so bars before N-1 give
        // 0.
        r[i] = count == period ? 1 : 0;
    }
    return true;
}

bool DoUpDownNDay(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    const bool up = funcName == "upnday";
    return WindowFunction(g, name, funcName, args, kAnyN, [up](const double* x, double* r, int n, int period) {
        int64_t run = 0;
        // Bar 0 is never written. With N ≤ 0 every later bar gives 1. UPNDAY(X,2) on 1,2,3,2 gives
        // 1 at bar 2 and 0 at bar 3.
        for (int i = 1; i < n; ++i) {
            const bool step = up ? x[i] > x[i - 1] : x[i] < x[i - 1];
            run = step ? run + 1 : 0;
            r[i] = run >= period ? 1 : 0;
        }
    });
}

bool DoBetween(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    TOperand a;
    TOperand b;
    TOperand c;
    if (!Operands(g, args, {&a, &b, &c})) {
        return false;
    }
    Output out(g, name, g.BarCount(), {a.Series, b.Series, c.Series});
    double* r = out.Data();
    const int n = out.Count();
    for (int i = 0; i < n; ++i) {
        const double v = a.At(i);
        const double lo = b.At(i);
        const double hi = c.At(i);
        // Both bounds are strict, and they may come in either order: BETWEEN(5,7,3) is 1 and
        // BETWEEN(3,3,7) is 0.
        r[i] = (lo < v && v < hi) || (hi < v && v < lo) ? 1 : 0;
    }
    return true;
}

bool DoInput(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    double values[4];
    for (size_t k = 0; k < 4; ++k) {
        if (!g.GetValue(args[k], values[k])) {
            return Fail(g, Undefined(args[k]));
        }
    }
    // When the fourth argument is a number as written, the constant keeps that text; otherwise it
    // takes the formatted value.
    g.AddConst(name, formula::IsNumberText(args[3]) ? args[3] : formula::FormatNumber(values[3]));
    // The first Param without a name takes the values, truncated. When none is free, the constant
    // is still added but no Param is recorded.
    for (Param& param : g.Params) {
        if (param.Name.empty()) {
            param.Name = name;
            param.Min = TruncToInt(values[0]);
            param.Max = TruncToInt(values[1]);
            param.Default = TruncToInt(values[2]);
            param.Value = TruncToInt(values[3]);
            break;
        }
    }
    return true;
}

bool DoConst(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    const Tbian* xs = g.GetSeries(args[0]);
    if (!xs) {
        return Fail(g, Undefined(args[0]));
    }
    const int n = g.BarCount();
    // The last bar's value is kept to three decimals; with no bars the value is 0.
    g.AddConst(name, formula::FormatFixed(n > 0 ? xs->Values()[n - 1] : 0.0, 3));
    return true;
}

bool DoRefDate(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    const Tbian* dates = g.GetSeries("date");
    if (!dates) {
        return Fail(g, "没有Date原始数据,不能使用:REFDATE!");
    }
    const Tbian* xs = g.GetSeries(args[0]);
    if (!xs) {
        return Fail(g, Undefined(args[0]));
    }
    double dv;
    if (!g.GetValue(args[1], dv)) {
        return Fail(g, Undefined(args[1]));
    }
    // The argument, truncated and offset by 19000000, is compared with each bar's truncated date.
    // The first match sets the constant; with no match, the call succeeds without one.
    const int64_t target = TruncToInt64(dv) + 19000000;
    for (int i = 0; i < dates->Count; ++i) {
        if (TruncToInt64(dates->Values()[i]) == target) {
            g.AddConst(name, formula::FormatFixed(xs->Values()[i], 3));
            break;
        }
    }
    return true;
}

bool DoRgb(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    int parts[3];
    for (size_t k = 0; k < 3; ++k) {
        double v;
        if (!g.GetValue(args[k], v)) {
            return Fail(g, Undefined(args[k]));
        }
        parts[k] = TruncToInt(v);
    }
    char text[64];
    // Example: RGB(255,0,16) gives "COLOR1000FF". The third argument comes first, then the second,
    // then the first, each as at least two hex digits.
    std::snprintf(text, sizeof(text), "COLOR%.02X%.02X%.02X", static_cast<unsigned>(parts[2]),
                  static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[0]));
    g.AddConst(name, text);
    return true;
}

bool DoHostTable(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    const std::vector<float>* table = funcName == "finance" ? g.Finance : g.DynaInfo;
    double nv;
    if (!table || !g.GetValue(args[0], nv)) {
        return false;
    }
    const int index = TruncToInt(nv);
    // Valid indexes run from 1 to 64 and must also lie inside the table.
    if (index < 1 || index > 64 || static_cast<size_t>(index) >= table->size()) {
        return false;
    }
    g.AddConst(name, formula::FormatFixed((*table)[static_cast<size_t>(index)], 3));
    return true;
}

bool DoDrawCommand(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    std::string entry = funcName + "=";
    // Builds "name=arg,arg,...", up to the first empty argument, and adds it to OutList for
    // drawing.
    for (size_t k = 0; k < args.size() && !args[k].empty(); ++k) {
        if (k > 0) {
            entry += ",";
        }
        entry += args[k];
    }
    g.OutList.push_back(entry);
    return true;
}

bool DoRange(TGS&, const std::string&, const std::string&, const TFuncArgs&)
{
    // RANGE is accepted and does nothing.
    return true;
}

bool DoUnsupported(TGS& g, const std::string& name, const std::string& funcName, const TFuncArgs& args)
{
    return Fail(g, "尚不支持: " + funcName + "函数 !");
}

} // namespace

void TGS::RegisterFunctions()
{
    static const char* const kDataNames[] = {
        "drawk",  "techname", "techtitle", "IndexA",       "IndexADV", "IndexDEC", "IndexC", "IndexH", "IndexL",
        "IndexO", "IndexV",   "capital",   "totalcapital", "advance",  "decline",  "h",      "l",      "o",
        "c",      "v",        "high",      "low",          "open",     "close",    "vol",    "amount", "year",
        "month",  "day",      "week",      "hour",         "minute",   "fromopen"};
    // Data names are registered without a handler, so name lookups accept them.
    for (const char* dataName : kDataNames) {
        FuncList.AddFunction(dataName, std::string(), nullptr, this);
    }
    struct Entry
    {
        const char* Name;
        TFuncHandler Handler;
    };
    // Several names share one handler that dispatches on funcName (DoUnary, DoBarsFunctions,
    // DoUpDownNDay, DoHostTable and DoDrawCommand); "expma" and "ema" share DoEma.
    static const Entry kFunctions[] = {
        {"barslastcount", DoBarsLastCount},
        {"rgb", DoRgb},
        {"exist", DoExist},
        {"downnday", DoUpDownNDay},
        {"upnday", DoUpDownNDay},
        {"nday", DoNDay},
        {"every", DoEvery},
        {"const", DoConst},
        {"refdate", DoRefDate},
        {"finance", DoHostTable},
        {"dynainfo", DoHostTable},
        {"ema", DoEma},
        {"wma", DoWma},
        {"xma", DoXma},
        {"expma", DoEma},
        {"hhv", DoExtreme<true, false>},
        {"llv", DoExtreme<false, false>},
        {"ma", DoMa},
        {"sma", DoSma},
        {"dma", DoDma},
        {"ref", DoRef},
        {"if", DoIf},
        {"var", DoStat<skVar>},
        {"varp", DoStat<skVarP>},
        {"std", DoStat<skStd>},
        {"stdp", DoStat<skStdP>},
        {"devsq", DoStat<skDevSq>},
        {"avedev", DoStat<skAveDev>},
        {"max", DoMax},
        {"min", DoMin},
        {"sum", DoSum},
        {"pow", DoPow},
        {"mod", DoMod},
        {"cross", DoCross},
        {"sin", DoUnary},
        {"abs", DoUnary},
        {"cos", DoUnary},
        {"sqrt", DoUnary},
        {"log", DoUnary},
        {"tan", DoUnary},
        {"exp", DoUnary},
        {"reverse", DoUnary},
        {"acos", DoUnary},
        {"sgn", DoUnary},
        {"ln", DoUnary},
        {"not", DoUnary},
        {"atan", DoUnary},
        {"asin", DoUnary},
        {"ployline", DoDrawCommand},
        {"stickline", DoDrawCommand},
        {"drawkline", DoDrawCommand},
        {"drawicon", DoDrawCommand},
        {"drawtext", DoDrawCommand},
        {"partline", DoDrawCommand},
        {"colorstick", DoDrawCommand},
        {"volstick", DoDrawCommand},
        {"twr", DoDrawCommand},
        {"btx", DoDrawCommand},
        {"backset", DoBackSet},
        {"barscount", DoBarsFunctions},
        {"barslast", DoBarsFunctions},
        {"barssince", DoBarsFunctions},
        {"count", DoCount},
        {"hhvbars", DoExtreme<true, true>},
        {"llvbars", DoExtreme<false, true>},
        {"filter", DoFilter},
        {"sumbars", DoSumBars},
        {"range", DoRange},
        {"ceiling", DoUnary},
        {"floor", DoUnary},
        {"intpart", DoUnary},
        {"between", DoBetween},
        {"last", DoLast},
        {"input", DoInput},
        {"forecast", DoForecast},
        {"slope", DoSlope},
        {"winner", DoUnsupported},
        {"cost", DoUnsupported},
        {"peak", DoUnsupported},
        {"trough", DoUnsupported},
    };
    for (const Entry& entry : kFunctions) {
        FuncList.AddFunction(entry.Name, std::string(), entry.Handler, this);
    }
}

} // namespace kmx
