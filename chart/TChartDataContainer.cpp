/*
 * Keeps the bars of one chart. RequestHistory sends the stored request over a link created on
 * first use, and the link's receive callback passes each reply to ReceiveHistory, which rebuilds
 * the bar list. UpdateTick then merges live ticks into the last bar or appends new ones. Bar
 * boundaries come from the period in the stored request, so SetRequest must come before
 * RequestHistory, and replies that echo another symbol or period are dropped. UpdateTick does
 * nothing until a reply has filled the list.
 */
#include "TChartDataContainer.h"

#include "DateTimeUtils.h"
#include "TIPClientBase.h"
#include "TextCompare.h"

#include <algorithm>
#include <cstring>

namespace kmx {
namespace {

// Five calendar years before `now` (29 February falls back to the 28th).
int64_t fiveYearsBefore(int64_t now)
{
    TCalendarTime t = SplitUnixTime(now);
    int day = t.day;
    // Five years back may not be a leap year, and a 29 February there would carry over into March.
    if (t.month == 2 && day == 29) {
        day = 28;
    }
    return UnixFromCivil(t.year - 5, t.month, day, t.hour, t.minute, t.second);
}

template <typename T>
T readAt(const char* p)
{
    T value;
    // memcpy reads the field from a possibly unaligned position in the reply buffer without
    // reinterpreting the pointer.
    std::memcpy(&value, p, sizeof(T));
    return value;
}

} // namespace

TChartDataContainer::TChartDataContainer() : Now([] { return UnixNow(); }) {}

TChartDataContainer::~TChartDataContainer() = default;

TIPClientBase& TChartDataContainer::Link()
{
    // Created once; later calls return the same link, so the settings and the callback set here
    // stay in place.
    if (!link_) {
        link_ = std::make_unique<TIPClientBase>();
        link_->Compress = true;
        link_->AutoReconnect = true;
        // Every frame the link receives is treated as a history reply; the callback captures this,
        // and the link is owned by the container.
        link_->OnClientRecvData = [this](TIPClientBase&, const QString&, int, const char* data, size_t size) {
            ReceiveHistory(data, size);
        };
    }
    return *link_;
}

bool TChartDataContainer::RequestHistory()
{
    TIPClientBase& link = Link();
    // Settings are copied only while unconnected, so changes made while the link is already
    // connected take effect only after it drops.
    for (int round = 0; round < kConnectRounds && !link.GetConnected(); ++round) {
        link.RemoteHost = RemoteHost;
        link.RemotePort = RemotePort;
        link.FirewallType = FirewallType;
        link.FirewallHost = FirewallHost;
        link.FirewallPort = FirewallPort;
        link.FirewallUser = FirewallUser;
        link.FirewallPassword = FirewallPassword;
        link.SetActive(true);
    }
    if (!link.GetConnected()) {
        // The chart keeps what it shows; the link's log has the reason.
        return false;
    }
    const std::string payload = request_.Payload();
    return link.SendFrame(payload.data(), payload.size());
}

void TChartDataContainer::ReceiveHistory(const char* data, size_t size)
{
    // Too short to hold the echoed header, so its symbol and period cannot be read.
    if (size < THistoryRequest::kSize) {
        return;
    }
    if (!SameTextNoCase(THistoryRequest::SymbolOf(data), request_.DataSymbol()) ||
        THistoryRequest::PeriodOf(data) != request_.Period()) {
        // A reply to an earlier request of this chart.
        return;
    }
    // The old bars are dropped before filtering, so a reply whose records are all filtered out
    // leaves the chart empty and still raises OnDataLoaded.
    bars_.clear();
    const int64_t oldest = fiveYearsBefore(Now());
    // Every whole record that arrived counts; a count field cannot cut the list short.
    const size_t records = (size - THistoryRequest::kSize) / kHistoryBarSize;
    // Example: 148 + 100 bytes gives 2 records, and the last 12 bytes are ignored.
    bars_.reserve(records);
    const char* p = data + THistoryRequest::kSize;
    for (size_t i = 0; i < records; ++i, p += kHistoryBarSize) {
        TChartData bar;
        // Record layout in 44 bytes: the time at 0; open, low, high and close as doubles at 4, 12,
        // 20 and 28; then two 32-bit values at 36 and 40.
        bar.BarTime = readAt<uint32_t>(p);
        bar.Open = readAt<double>(p + 4);
        bar.Low = readAt<double>(p + 12);
        bar.High = readAt<double>(p + 20);
        bar.Close = readAt<double>(p + 28);
        bar.Reserved1 = readAt<int32_t>(p + 36);
        bar.Reserved2 = readAt<int32_t>(p + 40);
        if (static_cast<int64_t>(bar.BarTime) < oldest) {
            continue;
        }
        if (bar.Open == 0 || bar.Close == 0 || bar.Low == 0 || bar.High == 0) {
            continue;
        }
        bars_.push_back(bar);
    }
    // Records stay in arrival order until here; sorting gives the time order that UpdateTick
    // relies on when it treats the back as the newest bar.
    SortByTime();
    if (OnDataLoaded) {
        OnDataLoaded(*this);
    }
}

void TChartDataContainer::UpdateTick(const TQuoteRecord& tick)
{
    if (bars_.empty() || !SameTextNoCase(tick.Symbol(), Symbol)) {
        return;
    }
    const auto tickTime = static_cast<uint32_t>(tick.time);
    TChartData& last = bars_.back();
    // A tick inside the last bar updates the bid-based prices and the last quotes; the ask never
    // moves High, Low or Close.
    if (IsSameBar(last.BarTime, tickTime)) {
        last.LastBid = tick.bid;
        last.LastAsk = tick.ask;
        if (tick.bid > last.High) {
            last.High = tick.bid;
        }
        // A Low of 0 counts as unset and takes the bid.
        if (last.Low == 0 || last.Low > tick.bid) {
            last.Low = tick.bid;
        }
        last.Close = tick.bid;
        if (OnBarChanged) {
            OnBarChanged(*this, tick, false, last);
        }
        return;
    }
    const uint32_t start = BarStartTime(tickTime);
    if (start < last.BarTime) {
        // A tick from before the last bar cannot open a bar behind it: the list would leave time
        // order and the chart would draw the past after the present.
        return;
    }
    TChartData bar;
    bar.LastBid = tick.bid;
    bar.LastAsk = tick.ask;
    // A bar opened by a tick starts with all four prices at the bid and zero reserved fields.
    bar.Open = bar.High = bar.Low = bar.Close = tick.bid;
    bar.BarTime = start;
    bars_.push_back(bar);
    if (OnBarChanged) {
        OnBarChanged(*this, tick, true, bars_.back());
    }
}

const TChartData* TChartDataContainer::Items(int index) const
{
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &bars_[static_cast<size_t>(index)];
}

void TChartDataContainer::SortByTime()
{
    // Orders by BarTime only; std::sort is not stable, so bars with equal times keep no defined
    // order.
    std::sort(bars_.begin(), bars_.end(),
              [](const TChartData& a, const TChartData& b) { return a.BarTime < b.BarTime; });
}

bool TChartDataContainer::IsSameBar(uint32_t barStart, uint32_t tickTime) const
{
    // Both wrappers take the period from the stored request; this one also takes the roll-over
    // from DayRollOverSeconds.
    return kmx::IsSameBar(Period(), DayRollOverSeconds, barStart, tickTime);
}

uint32_t TChartDataContainer::BarStartTime(uint32_t time) const
{
    return kmx::BarStartTime(Period(), time);
}

} // namespace kmx
