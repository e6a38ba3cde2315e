// Load of kmxsim: one server process streams quote rounds to many quote connections (TIPClientX,
// all in this process) for a while; the server's resident memory and CPU time are sampled from
// /proc and printed with the rate of frames the clients received. Memory that keeps growing after
// the warm-up shows up as a growing RSS column and in the summary line.
//
//   kmx_sim_load_bench [CLIENTS=100] [SECONDS=60] [INTERVAL_MS=50]

#include "TIPClientX.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kmx;

namespace {

// Takes the number after the 6-character VmRSS: label, in kB (stol skips the spaces before it);
// returns -1 if the file or the line is missing, as happens after the process has exited.
long RssKb(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// User plus system CPU time of the process, in seconds.
double CpuSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in field 2 is in parentheses and may hold spaces, so parsing starts after
    // the last ')'; the + 2 steps over it and the space, leaving field 3 first.
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields are numbered from 3; fields 14 and 15, user and system time in clock ticks, are
    // summed and then divided by the ticks per second.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, which the check below rejects with the usage
    // line and exit code 2.
    const int clients = argc > 1 ? std::atoi(argv[1]) : 100;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int intervalMs = argc > 3 ? std::atoi(argv[3]) : 50;
    if (clients <= 0 || seconds <= 0 || intervalMs <= 0) {
        std::fprintf(stderr, "usage: kmx_sim_load_bench [CLIENTS] [SECONDS] [INTERVAL_MS]\n");
        return 2;
    }

    QProcess server;
    server.setProgram(QStringLiteral(KMX_SIM_PROGRAM));
    // Port 0 lets the server pick free ports; the tick port it picked is read back from its first
    // output line, such as a line containing tick=40123.
    server.setArguments({QStringLiteral("--trade-port"), QStringLiteral("0"), QStringLiteral("--tick-port"),
                         QStringLiteral("0"), QStringLiteral("--history-port"), QStringLiteral("0"),
                         QStringLiteral("--tick-interval-ms"), QString::number(intervalMs)});
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    // Allows up to 5 s for the process to start, then up to 10 s for its first line of output.
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "kmxsim did not start\n");
        return 1;
    }
    const QString line = QString::fromUtf8(server.readLine()).trimmed();
    const auto match = QRegularExpression(QStringLiteral("tick=(\\d+)")).match(line);
    if (!match.hasMatch()) {
        std::fprintf(stderr, "unexpected output: %s\n", qPrintable(line));
        return 1;
    }
    const int tickPort = match.captured(1).toInt();
    const qint64 pid = server.processId();

    long long frames = 0;
    long long bytes = 0;
    std::vector<std::unique_ptr<TIPClientX>> links;
    for (int i = 0; i < clients; ++i) {
        auto link = std::make_unique<TIPClientX>();
        link->Compress = true;
        link->RemoteHost = QStringLiteral("127.0.0.1");
        link->RemotePort = tickPort;
        // Counts every delivered frame and its size; the counters are captured by reference and
        // outlive links, which is cleared before main returns.
        link->OnClientRecvDataX = [&](TIPClientX&, const QString&, int, uint16_t, const char*, size_t size) {
            ++frames;
            bytes += static_cast<long long>(size);
        };
        link->SetActive(true);
        links.push_back(std::move(link));
    }

    std::printf("kmxsim pid %lld, %d quote connections, one round every %d ms, %d s\n", pid, clients, intervalMs,
                seconds);
    std::printf("%6s %10s %8s %12s %12s\n", "t[s]", "RSS[KiB]", "CPU[%]", "frames/s", "KiB/s");
    QElapsedTimer clock;
    clock.start();
    double lastCpu = CpuSeconds(pid);
    long long lastFrames = frames;
    long long lastBytes = bytes;
    qint64 lastMs = 0;
    long rssAfterWarmUp = -1;
    long rssMax = 0;
    double cpuTotal = 0;
    QTimer sampler;
    sampler.setInterval(5000);
    // Every 5 s one row: CPU % is the CPU seconds used since the last row over the wall seconds
    // elapsed, so 0.4 s in 5 s prints 8.0; frames/s and KiB/s are counter differences over the
    // same span.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = CpuSeconds(pid);
        const long rss = RssKb(pid);
        const double span = double(now - lastMs) / 1000.0;
        std::printf("%6.0f %10ld %8.1f %12.0f %12.0f\n", now / 1000.0, rss, 100.0 * (cpu - lastCpu) / span,
                    double(frames - lastFrames) / span, double(bytes - lastBytes) / 1024.0 / span);
        std::fflush(stdout);
        // With 5 s samples, the first one at or after 10 s is the 10 s sample.
        if (rssAfterWarmUp < 0 && now >= 10000) {
            rssAfterWarmUp = rss;
        }
        rssMax = std::max(rssMax, rss);
        cpuTotal = cpu;
        lastCpu = cpu;
        lastFrames = frames;
        lastBytes = bytes;
        lastMs = now;
        // The run ends on a sample boundary: 60 s ends at the 12th sample, and a length that is
        // not a multiple of 5 s rounds up to the next one.
        if (now >= qint64(seconds) * 1000) {
            QCoreApplication::quit();
        }
    });
    sampler.start();
    app.exec();

    // cpuTotal is the server's CPU time since it started, its start-up included, averaged over the
    // wall time since the clock was started.
    std::printf("summary: CPU %.1f %% of one core on average, RSS after warm-up %ld KiB, at the end %ld KiB "
                "(max %ld KiB), %lld frames received\n",
                100.0 * cpuTotal / (clock.elapsed() / 1000.0), rssAfterWarmUp, RssKb(pid), rssMax, frames);
    links.clear();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    server.waitForFinished(5000);
    return 0;
}
