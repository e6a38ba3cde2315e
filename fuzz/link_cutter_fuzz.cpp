// Feeds arbitrary bytes, in chunks whose sizes the input chooses, to the frame cutter and decodes
// every frame with compression on: nothing may crash, and the cutter holds no more than its limit.
#include "FrameCodec.h"
#include "TFrameCutter.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte seeds the chunk sizes; a small limit makes the oversize path reachable.
    unsigned seed = data[0];
    kmx::TFrameCutter cutter(4096);
    std::string payload;
    auto onFrame = [&](const char* frame, size_t frameSize) {
        if (frameSize > 4096) {
            std::abort();
        }
        kmx::DecodeFrameBody(frame, frameSize, true, payload);
    };
    size_t pos = 1;
    while (pos < size) {
        seed = seed * 1103515245u + 12345u;
        size_t n = std::min<size_t>(1 + (seed >> 16) % 300, size - pos);
        cutter.Feed(reinterpret_cast<const char*>(data) + pos, n, onFrame);
        pos += n;
        if (cutter.Buffered() > 4096) {
            std::abort();
        }
    }
    return 0;
}
