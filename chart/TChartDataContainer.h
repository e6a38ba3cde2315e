#pragma once

#include "ChartPeriod.h"
#include "TChartData.h"
#include "THistoryRequest.h"
#include "TQuoteRecord.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kmx {

class TIPClientBase;

// The bars of one symbol at one period: fetched from the history server over a connection of its
// own and kept current from the live ticks. Raises OnDataLoaded when a history reply has been read
// and OnBarChanged when a tick changes the last bar or opens a new one. Runs on the UI thread.
class TChartDataContainer
{
public:
    // Size of one bar record in a history reply.
    static constexpr size_t kHistoryBarSize = 44;
    // Rounds of connecting before a history request is given up.
    static constexpr int kConnectRounds = 4;

    TChartDataContainer();
    ~TChartDataContainer();
    TChartDataContainer(const TChartDataContainer&) = delete;
    TChartDataContainer& operator=(const TChartDataContainer&) = delete;

    // Connection settings of the history server, handed to the link at each connect.
    QString RemoteHost;
    int RemotePort = 4792;
    int FirewallType = 0;
    QString FirewallHost;
    int FirewallPort = 1080;
    QString FirewallUser;
    QString FirewallPassword;

    // The symbol live ticks carry for this chart; ticks of other symbols are ignored.
    std::string Symbol;
    // The day bar takes ticks until this time of the following day.
    int DayRollOverSeconds = kDefaultDayRollOverSeconds;
    // The local clock as Unix seconds without time-zone shift; replaceable for tests.
    std::function<int64_t()> Now;

    std::function<void(TChartDataContainer& sender)> OnDataLoaded;
    std::function<void(TChartDataContainer& sender, const TQuoteRecord& tick, bool newBar, const TChartData& last)>
        OnBarChanged;

    void SetRequest(const THistoryRequest& request) { request_ = request; }
    const THistoryRequest& Request() const { return request_; }
    int Period() const { return request_.Period(); }

    // Connects (up to four rounds of the link's bounded wait) and sends the current request.
    // False when no connection could be made or the send failed; the bars stay as they are.
    bool RequestHistory();
    // A history reply: ignored when shorter than its header or when it echoes another symbol or
    // period; otherwise the bars are replaced by every whole 44-byte record that arrived, less
    // those older than five years or with a zero price, sorted by time; then OnDataLoaded.
    void ReceiveHistory(const char* data, size_t size);
    // Merges one live tick into the last bar or opens a new bar (bid only; the ask is carried). A
    // tick whose bar would start before the last bar is ignored.
    void UpdateTick(const TQuoteRecord& tick);

    int Count() const { return static_cast<int>(bars_.size()); }
    // Null outside 0..Count-1.
    const TChartData* Items(int index) const;
    // Null when empty.
    const TChartData* Last() const { return bars_.empty() ? nullptr : &bars_.back(); }
    const std::vector<TChartData>& Bars() const { return bars_; }
    void Clear() { bars_.clear(); }
    void SortByTime();

    bool IsSameBar(uint32_t barStart, uint32_t tickTime) const;
    uint32_t BarStartTime(uint32_t time) const;

    // The history connection, created on first use.
    TIPClientBase& Link();

private:
    std::vector<TChartData> bars_;
    THistoryRequest request_;
    std::unique_ptr<TIPClientBase> link_;
};

} // namespace kmx
