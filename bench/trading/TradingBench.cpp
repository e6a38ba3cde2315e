// Round-trip latency of one request on loopback: the client sends, a trade server on its own thread
// answers, the client takes the reply. Reported per run as the median and the 99th percentile of
// the single round trips, next to the mean that Google Benchmark gives.
#include "TClientConfig.h"
#include "TClientTrading.h"
#include "TCustomerItem.h"
#include "TFrameServer.h"
#include "TIPClientTrading.h"
#include "TSerializer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

namespace {

using namespace kmx;

constexpr int kRequests = 10000;

// Answers every request with its own command word and a fixed payload, on a thread of its own so
// the client's wait is a real wait for the peer.
class EchoServer : public QThread
{
public:
    explicit EchoServer(std::string replyPayload) : replyPayload_(std::move(replyPayload)) {}
    quint16 Start()
    {
        start();
        return portPromise_.get_future().get();
    }
    void Stop()
    {
        quit();
        wait();
    }

protected:
    void run() override
    {
        TFrameServer server;
        server.Compress = true;
        server.OnFrame = [&](TFrameServer::ConnectionId c, const char* data, size_t size) {
            if (size < 6) {
                return;
            }
            std::string reply(data, 6);
            reply += replyPayload_;
            server.SendFrame(c, reply.data(), reply.size());
        };
        server.Listen(QStringLiteral("127.0.0.1"), 0);
        portPromise_.set_value(server.Port());
        exec();
    }

private:
    std::string replyPayload_;
    std::promise<quint16> portPromise_;
};

void Report(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    if (micros.empty()) {
        return;
    }
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// The channel alone: an empty request and an empty reply.
void BM_RequestRoundTrip(benchmark::State& state)
{
    EchoServer server({});
    const quint16 port = server.Start();
    TIPClientTrading client;
    client.Compress = true;
    client.RemoteHost = QStringLiteral("127.0.0.1");
    client.RemotePort = port;
    client.SetActive(true);
    std::vector<double> micros;
    micros.reserve(kRequests);
    uint16_t command = 0;
    std::string reply;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!client.SendRequest(301, "8001", 4, command, reply)) {
            state.SkipWithError("no reply");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    client.SetActive(false);
    server.Stop();
    Report(state, micros);
}
BENCHMARK(BM_RequestRoundTrip)->Iterations(kRequests)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A whole operation: GetCustomer with the customer record in the reply, decoded into the record.
void BM_GetCustomerRoundTrip(benchmark::State& state)
{
    TCustomerItem account;
    account.CustId = "8001";
    account.FirstName = "Test";
    account.Balance = 10000;
    std::string payload;
    TSerializer::Encode(account, payload);
    EchoServer server(payload);
    const quint16 port = server.Start();
    TClientConfig config;
    config.KMX_Host = "127.0.0.1";
    config.Trade_Port = port;
    TClientTrading trading;
    trading.ClientConfig = &config;
    trading.SetActive(true);
    TCustomerItem customer;
    std::vector<double> micros;
    micros.reserve(kRequests);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!trading.GetCustomer("8001", customer, nullptr)) {
            state.SkipWithError("no reply");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    trading.SetActive(false);
    server.Stop();
    Report(state, micros);
}
BENCHMARK(BM_GetCustomerRoundTrip)->Iterations(kRequests)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
