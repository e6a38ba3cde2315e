// The chart's bar container against the real practice server: every period loads its history,
// and live quotes extend the last bar or open the next one.
#include "SimProcess.h"
#include "TChartDataContainer.h"
#include "TIPClientX.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace kmx;

TEST(ChartHistory, EveryPeriodLoadsAndLiveQuotesExtendTheLastBar)
{
    test::SimProcess sim;
    QString error;
    // The tick interval is set short, and the stream is paused so later prices come only from the
    // test's own price command.
    ASSERT_TRUE(sim.Start({QStringLiteral("--tick-interval-ms"), QStringLiteral("50")}, &error)) << error.toStdString();
    ASSERT_EQ(sim.Control("pause"), "ok");

    TChartDataContainer chart;
    chart.RemoteHost = QStringLiteral("127.0.0.1");
    chart.RemotePort = sim.historyPort;
    chart.Symbol = "EURUSD";
    int loads = 0;
    // Each completed history load increments the counter; the loop below waits for exactly one
    // more load per request.
    chart.OnDataLoaded = [&](TChartDataContainer&) { ++loads; };

    for (int period : {1, 5, 15, 30, 60, 240, 1440, 10080, 43200}) {
        chart.SetRequest(THistoryRequest::Make("EURUSD", period, 4, -5));
        const int before = loads;
        ASSERT_TRUE(chart.RequestHistory()) << period;
        // Waiting for before + 1 ties each check to the load that this period's request produced.
        ASSERT_TRUE(test::WaitUntil([&] { return loads == before + 1; })) << period;
        ASSERT_GT(chart.Count(), 0) << period;
        // The bar count must be at least 1 and no more than 1489.
        EXPECT_LE(chart.Count(), 1489) << period;
        // Bar times must increase strictly from one bar to the next.
        for (int i = 1; i < chart.Count(); ++i) {
            ASSERT_LT(chart.Items(i - 1)->BarTime, chart.Items(i)->BarTime) << period;
        }
        for (int i = 0; i < chart.Count(); ++i) {
            const TChartData& bar = *chart.Items(i);
            // Each bar time must already be the start of its period, and High and Low must enclose
            // both Open and Close.
            ASSERT_EQ(chart.BarStartTime(bar.BarTime), bar.BarTime) << period << " bar " << i;
            ASSERT_LE(bar.Low, std::min(bar.Open, bar.Close)) << period;
            ASSERT_GE(bar.High, std::max(bar.Open, bar.Close)) << period;
        }
    }

    // Day bars: quotes from the stream land in the last bar.
    TIPClientX ticks;
    ticks.RemoteHost = QStringLiteral("127.0.0.1");
    ticks.RemotePort = sim.tickPort;
    ticks.Compress = true;
    std::vector<TQuoteRecord> seen;
    std::vector<bool> changes;
    chart.OnBarChanged = [&](TChartDataContainer&, const TQuoteRecord&, bool newBar, const TChartData&) {
        changes.push_back(newBar);
    };
    ticks.OnClientRecvDataX = [&](TIPClientX&, const QString&, int, uint16_t type, const char* data, size_t size) {
        // Frames of any other type are ignored.
        if (type != 401) {
            return;
        }
        // The loop decodes every complete record in the frame; a trailing remainder shorter than
        // kSize is skipped.
        for (size_t at = 0; at + TQuoteRecord::kSize <= size; at += TQuoteRecord::kSize) {
            TQuoteRecord quote = TQuoteRecord::Decode(data + at);
            seen.push_back(quote);
            chart.UpdateTick(quote);
        }
    };
    ticks.SetActive(true);
    ASSERT_TRUE(ticks.GetConnected());

    // The new bid is set 0.0123 above the last bar's high. It must raise High and become Close
    // without opening a new bar, while the ask (0.0125 above) is stored as LastAsk.
    const double high = chart.Last()->High;
    const int bars = chart.Count();
    char command[96];
    std::snprintf(command, sizeof command, "price EURUSD %.4f %.4f", high + 0.0123, high + 0.0125);
    ASSERT_EQ(sim.Control(command), "ok");
    // Waits for the first bar change reported after the price command.
    ASSERT_TRUE(test::WaitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(chart.Count(), bars) << "the quote belongs to today's bar";
    EXPECT_NEAR(chart.Last()->High, high + 0.0123, 1e-9);
    EXPECT_NEAR(chart.Last()->Close, high + 0.0123, 1e-9);
    EXPECT_NEAR(chart.Last()->LastAsk, high + 0.0125, 1e-9);
}
