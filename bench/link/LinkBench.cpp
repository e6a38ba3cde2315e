// Frames per second and bytes per second through the frame cutter, alone and with the
// decompression every compressed frame needs, for small and large frames.
#include "FrameCodec.h"
#include "TFrameCutter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kStreamTarget = 8u * 1024u * 1024u;

// Price-like payload: random digits and separators, compressible the way quote data is.
std::string Payload(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string p(size, '\0');
    for (auto& c : p) {
        c = "0123456789.,;|ABCDEFGH"[rng() % 22];
    }
    return p;
}

// A stream of frames of the given payload size, about kStreamTarget bytes long.
std::string Stream(size_t payloadSize, bool compress, size_t* frames)
{
    std::string stream;
    std::string frame;
    *frames = 0;
    unsigned seed = 1;
    while (stream.size() < kStreamTarget) {
        const std::string p = Payload(payloadSize, seed++ % 16);
        kmx::BuildFrame(p.data(), p.size(), compress, frame);
        stream += frame;
        ++*frames;
    }
    return stream;
}

void Cut(benchmark::State& state, bool compress)
{
    size_t frames = 0;
    const std::string stream = Stream(static_cast<size_t>(state.range(0)), compress, &frames);
    size_t payloadBytes = 0;
    std::string payload;
    for (auto _ : state) {
        kmx::TFrameCutter cutter;
        size_t seen = 0;
        auto onFrame = [&](const char* data, size_t size) {
            if (compress) {
                kmx::DecodeFrameBody(data, size, true, payload);
                payloadBytes += payload.size();
            }
            benchmark::DoNotOptimize(data);
            ++seen;
        };
        for (size_t pos = 0; pos < stream.size(); pos += kChunk) {
            cutter.Feed(stream.data() + pos, std::min(kChunk, stream.size() - pos), onFrame);
        }
        if (seen != frames) {
            state.SkipWithError("frame count mismatch");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    if (compress) {
        state.counters["payload_B/s"] =
            benchmark::Counter(static_cast<double>(payloadBytes), benchmark::Counter::kIsRate);
    }
}

void BM_Cut(benchmark::State& state)
{
    Cut(state, false);
}
void BM_CutDecompress(benchmark::State& state)
{
    Cut(state, true);
}
BENCHMARK(BM_Cut)->Arg(100)->Arg(100 * 1024);
BENCHMARK(BM_CutDecompress)->Arg(100)->Arg(100 * 1024);

// The sending side: building compressed frames.
void BM_BuildCompressed(benchmark::State& state)
{
    const std::string p = Payload(static_cast<size_t>(state.range(0)), 3);
    std::string frame;
    for (auto _ : state) {
        kmx::BuildFrame(p.data(), p.size(), true, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_BuildCompressed)->Arg(100)->Arg(100 * 1024);

// Linear in the bytes received: one 10 MB frame in 64 KB reads, and a 1 MB frame one byte at a
// time, cost the same per byte order of magnitude as whole chunks.
void BM_LargeFrameInReads(benchmark::State& state)
{
    const size_t read = static_cast<size_t>(state.range(0));
    const size_t size = read == 1 ? 1024 * 1024 : 10 * 1024 * 1024;
    std::string frame = Payload(size, 5);
    frame += kmx::kTerminator;
    for (auto _ : state) {
        kmx::TFrameCutter cutter;
        size_t seen = 0;
        for (size_t pos = 0; pos < frame.size(); pos += read) {
            cutter.Feed(frame.data() + pos, std::min(read, frame.size() - pos), [&](const char*, size_t) { ++seen; });
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_LargeFrameInReads)->Arg(1)->Arg(64 * 1024);

} // namespace
