// The shipped catalogue data/Chart.ind: its entries are complete, and every indicator compiles and
// computes what its textbook definition gives, written out here loop by loop.
#include "FormulaText.h"
#include "TGS.h"
#include "TIndicators.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace kmx;

namespace {

using Series = std::vector<double>;

// The four price series of the test bars, all of one length; Size counts the closes.
struct Bars
{
    Series O, H, L, C;
    size_t Size() const { return C.size(); }
};

// A random walk of gold-like prices with real ranges, so that every branch of the indicators
// (up and down bars, gaps, inside bars) occurs.
Bars MakeBars(size_t n)
{
    // A fixed seed gives the same bars on every run. Steps have a standard deviation of 4 and
    // wicks reach up to 3, around a start of 1800.
    std::mt19937 rng(1215);
    std::normal_distribution<double> step(0, 4);
    std::uniform_real_distribution<double> wick(0, 3);
    Bars b;
    double close = 1800;
    for (size_t i = 0; i < n; ++i) {
        const double open = close + step(rng) / 4;
        close = open + step(rng);
        b.O.push_back(open);
        b.C.push_back(close);
        b.H.push_back(std::max(open, close) + wick(rng));
        b.L.push_back(std::min(open, close) - wick(rng));
    }
    return b;
}

// The catalogue in the source tree, not the copy the build puts beside the programs.
QString ShippedFile()
{
    return QStringLiteral(KMX_TEST_SOURCE_DIR "/data/Chart.ind");
}

// ---- Textbook definitions, bar by bar ----

template <class F>
Series Map(size_t n, F f)
{
    // Calls f once per index, in order, and collects the results.
    Series r(n);
    for (size_t i = 0; i < n; ++i) {
        r[i] = f(i);
    }
    return r;
}

// A zero divisor gives 0, the convention the reference series use where a window is flat, e.g. the
// RSV of KDJ when the 9-bar high equals the 9-bar low.
double Div(double a, double b)
{
    return b == 0 ? 0 : a / b;
}

// First index of the window of n bars that ends at i, cut at 0. The test i + 1 >= n keeps the
// unsigned subtraction from wrapping: i=2, n=5 gives 0; i=10, n=5 gives 6, the window 6..10.
size_t From(size_t i, int n)
{
    return i + 1 >= static_cast<size_t>(n) ? i + 1 - n : 0;
}

// Bars before the n-th average over the bars there are: at i=2 with n=5 the sum of three values is
// divided by 3.
Series Ma(const Series& x, int n)
{
    return Map(x.size(), [&](size_t i) {
        double s = 0;
        for (size_t j = From(i, n); j <= i; ++j) {
            s += x[j];
        }
        return s / static_cast<double>(i - From(i, n) + 1);
    });
}

// Unlike Ma, a partial window at the start is not scaled up.
Series Sum(const Series& x, int n)
{
    return Map(x.size(), [&](size_t i) {
        double s = 0;
        for (size_t j = From(i, n); j <= i; ++j) {
            s += x[j];
        }
        return s;
    });
}

Series Ref(const Series& x, int k)
{
    // Before k bars exist the first value is returned, so Ref(C,1)[0] is C[0] and every difference
    // with the previous bar is 0 on bar 0.
    return Map(x.size(), [&](size_t i) { return i >= static_cast<size_t>(k) ? x[i - k] : x[0]; });
}

Series Hhv(const Series& x, int n)
{
    // Highest and lowest over the same partial windows as Ma.
    return Map(x.size(), [&](size_t i) { return *std::max_element(x.begin() + From(i, n), x.begin() + i + 1); });
}

Series Llv(const Series& x, int n)
{
    return Map(x.size(), [&](size_t i) { return *std::min_element(x.begin() + From(i, n), x.begin() + i + 1); });
}

// Exponential average with the engine's start: the first value, then the mean weighting of the
// bars so far until N bars are there.
Series Ema(const Series& x, int n)
{
    // Traced for n=12: bar 1 has k=1 and copies x[1]; bar 2 has k=2 and gives (2x[2]+r[1])/3; from
    // bar 12 on k stays 12, giving (2x+11r)/13, the weight 2/(N+1).
    Series r(x.size());
    r[0] = x[0];
    for (size_t i = 1; i < x.size(); ++i) {
        const double k = std::min<double>(static_cast<double>(i), n);
        r[i] = (2 * x[i] + (k - 1) * r[i - 1]) / (k + 1);
    }
    return r;
}

// Smoothed average Y = (M*X + (N-M)*Y') / N, starting from X[0]/N.
Series Sma(const Series& x, int n, int m)
{
    Series r(x.size());
    // The start x[0]/n is small, a third of the first value for n=3, so early values lean low;
    // comparisons begin at bar 150, where this start has faded.
    r[0] = x[0] / n;
    for (size_t i = 1; i < x.size(); ++i) {
        // With m=1 and n=3 each step is r = (x + 2r')/3.
        r[i] = (m * x[i] + (n - m) * r[i - 1]) / n;
    }
    return r;
}

// Sample standard deviation and mean absolute deviation over full windows of N bars.
Series StdDev(const Series& x, int n, bool absolute)
{
    // Zero until a full window exists; for n=20 the first value is at bar 19. The mean is built
    // from x/n terms; the sample deviation divides the squares by n-1, the mean absolute deviation
    // by n.
    return Map(x.size(), [&](size_t i) {
        if (i + 1 < static_cast<size_t>(n)) {
            return 0.0;
        }
        double mean = 0;
        for (size_t j = i + 1 - n; j <= i; ++j) {
            mean += x[j] / n;
        }
        double s = 0;
        for (size_t j = i + 1 - n; j <= i; ++j) {
            s += absolute ? std::fabs(x[j] - mean) : (x[j] - mean) * (x[j] - mean);
        }
        return absolute ? s / n : std::sqrt(s / (n - 1));
    });
}

Series Zip(const Series& a, const Series& b, const std::function<double(double, double)>& f)
{
    // Pairs the values index by index; the length comes from a.
    return Map(a.size(), [&](size_t i) { return f(a[i], b[i]); });
}

// True range is the largest of the bar's range and the distances of high and low from the previous
// close. A rise of the high counts as upward movement only when positive and larger than the fall
// of the low, and the other way round, so a tie counts for neither. PDI and MDI are 100 times the
// 14-bar movement sums over the true-range sum; ADX is the 6-bar mean of 100*|MDI-PDI|/(MDI+PDI).
// Any other output name gives ADXR, the mean of ADX and ADX six bars back.
Series Dmi(const Bars& b, const char* output)
{
    const size_t n = b.Size();
    const Series pc = Ref(b.C, 1);
    const Series tr = Map(n, [&](size_t i) {
        return std::max({b.H[i] - b.L[i], std::fabs(b.H[i] - pc[i]), std::fabs(pc[i] - b.L[i])});
    });
    const Series ph = Ref(b.H, 1);
    const Series pl = Ref(b.L, 1);
    const Series up = Map(n, [&](size_t i) {
        const double hd = b.H[i] - ph[i];
        const double ld = pl[i] - b.L[i];
        return hd > 0 && hd > ld ? hd : 0.0;
    });
    const Series down = Map(n, [&](size_t i) {
        const double hd = b.H[i] - ph[i];
        const double ld = pl[i] - b.L[i];
        return ld > 0 && ld > hd ? ld : 0.0;
    });
    const Series mtr = Sum(tr, 14);
    const Series pdi = Zip(Sum(up, 14), mtr, [](double a, double t) { return Div(a * 100, t); });
    const Series mdi = Zip(Sum(down, 14), mtr, [](double a, double t) { return Div(a * 100, t); });
    const Series adx = Ma(Zip(mdi, pdi, [](double m, double p) { return Div(std::fabs(m - p), m + p) * 100; }), 6);
    const std::string o = output;
    if (o == "PDI") {
        return pdi;
    }
    if (o == "MDI") {
        return mdi;
    }
    if (o == "ADX") {
        return adx;
    }
    return Zip(adx, Ref(adx, 6), [](double a, double r) { return (a + r) / 2; });
}

Series Kdj(const Bars& b, char output)
{
    // RSV places the close within the 9-bar range as a percentage. K smooths it with Sma(3,1), D
    // smooths K again, and any letter other than K and D gives J = 3K - 2D.
    const Series hh = Hhv(b.H, 9);
    const Series ll = Llv(b.L, 9);
    const Series rsv = Map(b.Size(), [&](size_t i) { return Div(b.C[i] - ll[i], hh[i] - ll[i]) * 100; });
    const Series k = Sma(rsv, 3, 1);
    const Series d = Sma(k, 3, 1);
    return output == 'K' ? k : output == 'D' ? d : Zip(k, d, [](double kk, double dd) { return 3 * kk - 2 * dd; });
}

Series Wr(const Bars& b, int n)
{
    // How far the close lies below the n-bar high, as a percentage of the n-bar range.
    const Series hh = Hhv(b.H, n);
    const Series ll = Llv(b.L, n);
    return Map(b.Size(), [&](size_t i) { return Div(100 * (hh[i] - b.C[i]), hh[i] - ll[i]); });
}

Series Bias(const Bars& b, int n)
{
    // Percentage distance of the close from its n-bar average.
    const Series ma = Ma(b.C, n);
    return Zip(b.C, ma, [](double c, double m) { return Div(c - m, m) * 100; });
}

Series Macd(const Bars& b, const char* output)
{
    // DIF is the difference of the 12- and 26-bar averages, DEA its 9-bar average, and any other
    // name gives the bar value 2*(DIF-DEA).
    const Series dif = Zip(Ema(b.C, 12), Ema(b.C, 26), std::minus<double>());
    const Series dea = Ema(dif, 9);
    const std::string o = output;
    return o == "DIF" ? dif : o == "DEA" ? dea : Zip(dif, dea, [](double x, double y) { return (x - y) * 2; });
}

Series Cci(const Bars& b)
{
    // Typical price (H+L+C)/3 against its 14-bar mean, scaled by 0.015 times the mean absolute
    // deviation.
    const Series typ = Map(b.Size(), [&](size_t i) { return (b.H[i] + b.L[i] + b.C[i]) / 3; });
    const Series ma = Ma(typ, 14);
    const Series dev = StdDev(typ, 14, true);
    return Map(b.Size(), [&](size_t i) { return Div(typ[i] - ma[i], 0.015 * dev[i]); });
}

Series Cr(const Bars& b, int m)
{
    // The middle is the previous bar's (H+L)/2. Strength and weakness are the parts of the bar
    // above and below it, never negative, summed over 26 bars; CR is 100 times their ratio. With
    // m=10 the averages shift by 10/2.5+1 = 5 bars; with m=62 by 25.8, cut to 25.
    const Series hl = Zip(b.H, b.L, std::plus<double>());
    const Series mid = Map(b.Size(), [&](size_t i) { return Ref(hl, 1)[i] / 2; });
    const Series strong = Map(b.Size(), [&](size_t i) { return std::max(0.0, b.H[i] - mid[i]); });
    const Series weak = Map(b.Size(), [&](size_t i) { return std::max(0.0, mid[i] - b.L[i]); });
    const Series cr = Zip(Sum(strong, 26), Sum(weak, 26), [](double s, double w) { return Div(s, w) * 100; });
    // The averages are shifted back by M/2.5+1 bars, whole bars only.
    return m == 0 ? cr : Ref(Ma(cr, m), static_cast<int>(m / 2.5 + 1));
}

Series Rsi(const Bars& b, int n)
{
    // Sma of the rises over Sma of the absolute moves, both with weight 1 of n. Bar 0 has no move,
    // since Ref returns C[0] there, so Div gives 0.
    const Series lc = Ref(b.C, 1);
    const Series rise = Map(b.Size(), [&](size_t i) { return std::max(b.C[i] - lc[i], 0.0); });
    const Series move = Map(b.Size(), [&](size_t i) { return std::fabs(b.C[i] - lc[i]); });
    return Zip(Sma(rise, n, 1), Sma(move, n, 1), [](double r, double m) { return Div(r, m) * 100; });
}

Series Roc(const Bars& b)
{
    // Percentage change over 12 bars; the first 12 bars compare with C[0].
    const Series past = Ref(b.C, 12);
    return Zip(b.C, past, [](double c, double p) { return Div(100 * (c - p), p); });
}

Series Psy(const Bars& b)
{
    // Up closes within the last 12 bars as a percentage; a partial window at the start is still
    // divided by 12.
    const Series pc = Ref(b.C, 1);
    const Series up = Zip(b.C, pc, [](double c, double p) { return c > p ? 1.0 : 0.0; });
    return Map(b.Size(), [&](size_t i) { return Sum(up, 12)[i] / 12 * 100; });
}

Series Mtm(const Bars& b)
{
    // Close minus the close 12 bars back.
    return Zip(b.C, Ref(b.C, 12), std::minus<double>());
}

Series Trix(const Bars& b)
{
    // The 12-bar average taken three times, then its change from the previous bar in percent.
    const Series tr = Ema(Ema(Ema(b.C, 12), 12), 12);
    const Series prev = Ref(tr, 1);
    return Zip(tr, prev, [](double t, double p) { return Div(t - p, p) * 100; });
}

Series Dma(const Bars& b)
{
    // The 10-bar minus the 50-bar average of the close.
    return Zip(Ma(b.C, 10), Ma(b.C, 50), std::minus<double>());
}

// One output of a shipped indicator, by the names the catalogue and the program use, with the
// series it must equal.
struct OutputCase
{
    const char* Indicator;
    const char* Output;
    std::function<Series(const Bars&)> Expected;
};

// Not every output is listed; MA is checked only through MA1 and MA4 against 5- and 60-bar
// averages. Each catalogue indicator needs at least one entry here, or the count check at the end
// of EachIndicatorComputesItsDefinition fails.
const OutputCase kOutputs[] = {
    {"MA", "MA1", [](const Bars& b) { return Ma(b.C, 5); }},
    {"MA", "MA4", [](const Bars& b) { return Ma(b.C, 60); }},
    {"EXPMA", "EXP1", [](const Bars& b) { return Ema(b.C, 12); }},
    {"EXPMA", "EXP2", [](const Bars& b) { return Ema(b.C, 50); }},
    {"BBI", "BBI",
     [](const Bars& b) {
         // BBI is the mean of the 3-, 6-, 12- and 24-bar averages.
         const Series m3 = Ma(b.C, 3), m6 = Ma(b.C, 6), m12 = Ma(b.C, 12), m24 = Ma(b.C, 24);
         return Map(b.Size(), [&](size_t i) { return (m3[i] + m6[i] + m12[i] + m24[i]) / 4; });
     }},
    {"TRIX", "TRIX", [](const Bars& b) { return Trix(b); }},
    {"TRIX", "MATRIX", [](const Bars& b) { return Ma(Trix(b), 9); }},
    {"DMA", "DDD", [](const Bars& b) { return Dma(b); }},
    {"DMA", "AMA", [](const Bars& b) { return Ma(Dma(b), 10); }},
    {"BOLL", "MID", [](const Bars& b) { return Ma(b.C, 20); }},
    {"BOLL", "UPPER",
     [](const Bars& b) {
         // The bands lie two sample deviations of 20 bars above and below the 20-bar mean.
         return Zip(Ma(b.C, 20), StdDev(b.C, 20, false), [](double m, double s) { return m + 2 * s; });
     }},
    {"BOLL", "LOWER",
     [](const Bars& b) {
         return Zip(Ma(b.C, 20), StdDev(b.C, 20, false), [](double m, double s) { return m - 2 * s; });
     }},
    {"DMI", "PDI", [](const Bars& b) { return Dmi(b, "PDI"); }},
    {"DMI", "MDI", [](const Bars& b) { return Dmi(b, "MDI"); }},
    {"DMI", "ADX", [](const Bars& b) { return Dmi(b, "ADX"); }},
    {"DMI", "ADXR", [](const Bars& b) { return Dmi(b, "ADXR"); }},
    {"KDJ", "K", [](const Bars& b) { return Kdj(b, 'K'); }},
    {"KDJ", "D", [](const Bars& b) { return Kdj(b, 'D'); }},
    {"KDJ", "J", [](const Bars& b) { return Kdj(b, 'J'); }},
    {"W&R", "WR1", [](const Bars& b) { return Wr(b, 10); }},
    {"W&R", "WR2", [](const Bars& b) { return Wr(b, 6); }},
    {"BIAS", "BIAS1", [](const Bars& b) { return Bias(b, 6); }},
    {"BIAS", "BIAS3", [](const Bars& b) { return Bias(b, 24); }},
    {"MACD", "DIF", [](const Bars& b) { return Macd(b, "DIF"); }},
    {"MACD", "DEA", [](const Bars& b) { return Macd(b, "DEA"); }},
    {"MACD", "MACD", [](const Bars& b) { return Macd(b, "MACD"); }},
    {"CCI", "CCI", [](const Bars& b) { return Cci(b); }},
    {"CR", "CR", [](const Bars& b) { return Cr(b, 0); }},
    {"CR", "MA1", [](const Bars& b) { return Cr(b, 10); }},
    {"CR", "MA4", [](const Bars& b) { return Cr(b, 62); }},
    {"RSI", "RSI1", [](const Bars& b) { return Rsi(b, 6); }},
    {"RSI", "RSI3", [](const Bars& b) { return Rsi(b, 24); }},
    {"ROC", "ROC", [](const Bars& b) { return Roc(b); }},
    {"ROC", "MAROC", [](const Bars& b) { return Ma(Roc(b), 6); }},
    {"PSY", "PSY", [](const Bars& b) { return Psy(b); }},
    {"PSY", "PSYMA", [](const Bars& b) { return Ma(Psy(b), 6); }},
    {"MTM", "MTM", [](const Bars& b) { return Mtm(b); }},
    {"MTM", "MTMMA", [](const Bars& b) { return Ma(Mtm(b), 6); }},
};

} // namespace

// Checks each entry's metadata against fixed rules, then that writing the loaded catalogue back
// reproduces the file byte for byte.
TEST(ShippedIndicators, CatalogueEntriesAreComplete)
{
    TIndicators c;
    QString error;
    ASSERT_TRUE(c.LoadFromXml(ShippedFile(), &error)) << error.toStdString();
    const std::set<std::string> groups = {"趋向类指标", "反趋向类指标", "能量类指标", "压力支撑指标", "其他指标"};
    std::set<std::string> used;
    // Twelve indicators that must be present, whatever else the file holds.
    for (const char* name : {"MA", "BOLL", "DMI", "KDJ", "W&R", "BIAS", "MACD", "CCI", "CR", "RSI", "ROC", "PSY"}) {
        EXPECT_NE(c.FindByName(name), nullptr) << name;
    }
    for (int i = 0; i < c.Count(); ++i) {
        const TIndicator& ind = *c.GetItem(i);
        SCOPED_TRACE(ind.SName);
        const std::set<std::string> priceWindow = {"MA", "EXPMA", "BBI", "BOLL"};
        // MainWin must be true for MA, EXPMA, BBI and BOLL and false for every other entry.
        EXPECT_EQ(ind.MainWin, priceWindow.count(ind.SName) == 1);
        EXPECT_TRUE(groups.count(ind.GroupName)) << ind.GroupName;
        used.insert(ind.GroupName);
        EXPECT_FALSE(ind.STitle.empty());
        EXPECT_NE(ind.Remark.find("*用法:"), std::string::npos) << "a remark explains the use";
        EXPECT_GT(ind.Parameters.Count(), 0);
        for (int k = 0; k < ind.Parameters.Count(); ++k) {
            const TIndPara& p = *ind.Parameters.Items(k);
            // The parameter starts at its default and lies within its range. std::stoi throws on
            // text that does not begin with a number, and gtest then reports the test as failed.
            EXPECT_EQ(p.Value, p.VDefault) << p.SName;
            EXPECT_LE(std::stoi(p.VRangeS), std::stoi(p.Value)) << p.SName;
            EXPECT_LE(std::stoi(p.Value), std::stoi(p.VRangeE)) << p.SName;
        }
        // The lookup by name must lead back to this entry's own index.
        EXPECT_EQ(c.IndexOfName(ind.SName), i) << "names are unique";
    }
    // Each of the five groups must hold at least one entry, and no entry may use another group.
    EXPECT_EQ(used, groups) << "every group holds an indicator";

    // The file is exactly what the program writes, so saving it back changes nothing.
    QFile file(ShippedFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // WriteXml must give the file's exact bytes, so a change to the writer's format or to the file
    // alone breaks this check.
    EXPECT_EQ(c.WriteXml(), file.readAll());
}

// Runs the program of each listed output's indicator over 400 bars and compares the named output
// with its reference series. Only open, high, low and close are given; no date or time series.
TEST(ShippedIndicators, EachIndicatorComputesItsDefinition)
{
    TIndicators c;
    ASSERT_TRUE(c.LoadFromXml(ShippedFile()));
    const Bars bars = MakeBars(400);
    const int n = static_cast<int>(bars.Size());
    std::set<std::string> checked;
    for (const OutputCase& oc : kOutputs) {
        SCOPED_TRACE(std::string(oc.Indicator) + "." + oc.Output);
        const TIndicator* ind = c.FindByName(oc.Indicator);
        ASSERT_NE(ind, nullptr);
        TGS g;
        g.SetSeriesData("open", bars.O.data(), n);
        g.SetSeriesData("high", bars.H.data(), n);
        g.SetSeriesData("low", bars.L.data(), n);
        g.SetSeriesData("close", bars.C.data(), n);
        ASSERT_TRUE(g.CompileText(ind->GetProgramText())) << g.ErrorText;
        // Run must return the size of CodeList.
        EXPECT_EQ(g.Run(), static_cast<int>(g.CodeList.size())) << g.ErrorText;
        // TechName must equal the catalogue name without regard to ASCII case.
        EXPECT_EQ(formula::AsciiLower(g.TechName), formula::AsciiLower(ind->SName));
        // Outputs are looked up by their lowercase name.
        const Tbian* out = g.FindSeries(formula::AsciiLower(oc.Output));
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->Count, n);
        const Series expected = oc.Expected(bars);
        // From bar 150 on every window is full and the start of the smoothed averages is far back.
        for (int i = 150; i < n; ++i) {
            // The tolerance is relative for large values and absolute below 1: an expected 1800
            // allows 1.8e-4, an expected 0.5 allows 1e-7.
            ASSERT_NEAR(out->Values()[i], expected[i], 1e-7 * std::max(1.0, std::fabs(expected[i]))) << "bar " << i;
            ASSERT_TRUE(std::isfinite(out->Values()[i]));
        }
        checked.insert(oc.Indicator);
    }
    // checked holds distinct indicator names, so equality with Count means each catalogue entry
    // had at least one output compared, given the unique names the first test requires.
    EXPECT_EQ(static_cast<int>(checked.size()), c.Count()) << "every shipped indicator is checked";
}
