#pragma once

#include <cstdint>

namespace kmx {

// One bar of a chart.
struct TChartData
{
    double LastBid = 0;   // bid of the last tick merged into the bar; 0 for a history bar no tick touched
    double LastAsk = 0;   // ask of that tick
    uint32_t BarTime = 0; // bar start, Unix seconds, no time-zone shift
    double Open = 0;
    double Low = 0;
    double High = 0;
    double Close = 0;
    int32_t Reserved1 = 0; // carried from the history bar, 0 for bars opened by a tick
    int32_t Reserved2 = 0;
};

} // namespace kmx
