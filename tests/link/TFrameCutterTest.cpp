/*
 * Tests TFrameCutter, which splits a byte stream into frames at each kTerminator ("SendOK"), and
 * FrameCodec's BuildFrame and DecodeFrameBody. The cutter tests feed one stream in many chunkings,
 * including cuts inside the terminator, and expect the same frames with nothing left buffered.
 * They also check that a held partial frame is forgotten on Clear and that oversized frames are
 * dropped without losing the frames after them. The codec tests check the compressed frame layout
 * and which bodies decoding accepts.
 */
#include "TFrameCutter.h"
#include "FrameCodec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kmx;

namespace {

// Feeds `stream` in chunks of the given sizes (the last size repeats) and returns the frames.
std::vector<std::string> CutInChunks(TFrameCutter& cutter, const std::string& stream, const std::vector<size_t>& sizes)
{
    std::vector<std::string> frames;
    auto collect = [&](const char* data, size_t size) { frames.emplace_back(data, size); };
    size_t pos = 0;
    size_t i = 0;
    while (pos < stream.size()) {
        // The last size repeats once the list runs out, and the final chunk is shortened to what
        // is left of the stream.
        size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], stream.size() - pos);
        // Feed calls collect once for each frame it completes within this chunk.
        cutter.Feed(stream.data() + pos, n, collect);
        pos += n;
        ++i;
    }
    return frames;
}

std::vector<std::string> SampleFrames()
{
    // A frame of 100000 bytes is larger than the 65536 chunking, so it must span several Feed
    // calls.
    std::string big(100000, '\0');
    // A fixed seed keeps the random bytes, and so the test, repeatable.
    std::mt19937 rng(3);
    for (auto& c : big) {
        c = static_cast<char>("SendOKx"[rng() % 7]); // dense in near-terminators but never "SendOK"...
    }
    // ...which the random letters could still form; remove any by breaking them.
    for (size_t p = big.find(kTerminator); p != std::string::npos; p = big.find(kTerminator, p)) {
        // p+5 is the final 'K', so replacing it breaks that occurrence; the search then resumes at
        // the same place.
        big[p + 5] = 'x';
    }
    // Empty frames, NUL bytes and prefixes of the terminator such as "Send" and "SSendO" test that
    // a partial match is not taken for an end.
    return {"", "a", "Send", "SendO", "SSendO", "OK", "", "K", "SendOSendSend", std::string(3, '\0'), big, "tail"};
}

std::string Join(const std::vector<std::string>& frames)
{
    std::string stream;
    for (const auto& f : frames) {
        stream += f;
        stream += kTerminator;
    }
    return stream;
}

} // namespace

TEST(TFrameCutter, EveryChunkingYieldsTheSameFramesOnceAndWhole)
{
    const auto frames = SampleFrames();
    const std::string stream = Join(frames);
    // Byte-by-byte, sizes around the terminator's six bytes, one whole-stream chunk and a 64 KiB
    // chunk.
    std::vector<std::vector<size_t>> chunkings = {{stream.size()}, {1}, {2}, {3}, {5}, {6}, {7}, {11}, {65536}};
    // Terminator split at each of its inner positions: cut right after "a" + k bytes of "SendOK".
    for (size_t k = 1; k < kTerminator.size(); ++k) {
        chunkings.push_back({1 + 6 + 1 + k, 1});
    }
    std::mt19937 rng(11);
    for (int r = 0; r < 5; ++r) {
        std::vector<size_t> sizes;
        for (int i = 0; i < 200; ++i) {
            // Random chunks of 1 to 9000 bytes split frames and terminators at arbitrary points.
            sizes.push_back(1 + rng() % 9000);
        }
        chunkings.push_back(sizes);
    }
    for (const auto& sizes : chunkings) {
        TFrameCutter cutter;
        EXPECT_EQ(CutInChunks(cutter, stream, sizes), frames) << "first chunk size " << sizes[0];
        EXPECT_EQ(cutter.Buffered(), 0u);
    }
}

TEST(TFrameCutter, BodyContainingTheTerminatorIsCutThere)
{
    TFrameCutter cutter;
    // A body cannot carry the terminator: its first occurrence always ends the frame.
    EXPECT_EQ(CutInChunks(cutter, "abSendOKcdSendOK", {3}), (std::vector<std::string>{"ab", "cd"}));
}

TEST(TFrameCutter, IncompleteFrameIsHeldAndClearForgetsIt)
{
    TFrameCutter cutter;
    EXPECT_TRUE(CutInChunks(cutter, "half a frameSend", {4}).empty());
    // All 16 bytes are held: "half a frame" plus the partial terminator "Send".
    EXPECT_EQ(cutter.Buffered(), 16u);
    cutter.Clear();
    // If "Send" had survived Clear, "OK" would complete the old frame instead of starting
    // "OKnext".
    EXPECT_EQ(CutInChunks(cutter, "OKnextSendOK", {12}), (std::vector<std::string>{"OKnext"}));
}

TEST(TFrameCutter, OversizedFrameIsDroppedAndTheStreamStaysInStep)
{
    const std::string stream = std::string(40, 'z') + "SendOK" + "ok" + "SendOK" + std::string(17, 'y') + "SendOK";
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{10}, stream.size()}) {
        // With a limit of 16, the 40-byte and 17-byte frames are both dropped, giving two drops.
        // The "ok" frame between them still comes out at every chunk size.
        TFrameCutter cutter(16);
        EXPECT_EQ(CutInChunks(cutter, stream, {chunk}), (std::vector<std::string>{"ok"})) << "chunk " << chunk;
        EXPECT_EQ(cutter.OversizeDrops(), 2u);
        EXPECT_EQ(cutter.Buffered(), 0u);
    }
}

TEST(FrameCodec, EmptyCompressedPayloadIsTheTerminatorAlone)
{
    std::string frame;
    // With nothing to send, the frame has no length or zlib bytes, only the terminator.
    ASSERT_TRUE(BuildFrame("", 0, true, frame));
    EXPECT_EQ(frame, "SendOK");
}

TEST(FrameCodec, CompressedFrameIsLengthZlibTerminatorAndDecodesBack)
{
    const std::string payload(1000, 'q');
    std::string frame;
    ASSERT_TRUE(BuildFrame(payload.data(), payload.size(), true, frame));
    // Needs at least a four-byte length, a two-byte zlib header and the terminator.
    ASSERT_GT(frame.size(), 4u + 2u + 6u);
    EXPECT_EQ(frame.substr(frame.size() - 6), "SendOK");
    // The length is the uncompressed size in little-endian order: 1000 is 0x03E8, so the bytes are
    // E8, 03, 00, 00.
    EXPECT_EQ(static_cast<unsigned char>(frame[0]), 1000 & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(frame[1]), 1000 >> 8);
    EXPECT_EQ(frame[2], 0);
    EXPECT_EQ(frame[3], 0);
    EXPECT_EQ(static_cast<unsigned char>(frame[4]), 0x78); // zlib header
    std::string decoded;
    // The body passed to decode is the frame without its terminator.
    ASSERT_TRUE(DecodeFrameBody(frame.data(), frame.size() - 6, true, decoded));
    EXPECT_EQ(decoded, payload);
}

TEST(FrameCodec, DecodeRejectsBadBodiesAndPassesEmptyAndKeepAlive)
{
    struct Case
    {
        std::string body;
        bool ok;
    };
    // The empty and "\r" bodies pass through unchanged even with compression on. "abc" is too
    // short to hold a length, and five stated bytes followed by non-zlib data fail to inflate.
    const Case cases[] = {
        {"", true},
        {"\r", true},
        {"abc", false},
        {std::string("\x05\0\0\0garbage", 11), false},
        {std::string("\xff\xff\xff\x7f", 4) + "x", false}, // stated length far above the limit
    };
    for (const auto& c : cases) {
        // A body that decodes must replace the old contents of out.
        std::string out = "stale";
        std::string error;
        EXPECT_EQ(DecodeFrameBody(c.body.data(), c.body.size(), true, out, &error), c.ok) << c.body.size();
        if (c.ok) {
            EXPECT_EQ(out, c.body);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    std::string plain;
    // Without compression, the body is returned as it is.
    ASSERT_TRUE(DecodeFrameBody("abc", 3, false, plain));
    EXPECT_EQ(plain, "abc");
}
