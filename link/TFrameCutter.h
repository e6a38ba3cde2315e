#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kmx {

// Every frame on the dealer's links ends with these six bytes; there is no escaping, so a body
// that happens to contain them is cut there.
inline constexpr std::string_view kTerminator = "SendOK";

// Largest frame body the cutter keeps. A peer that sends more without a terminator has its frame
// dropped instead of growing the buffer without bound. It leaves room for a compressed body of the
// largest payload the decompressor accepts.
inline constexpr size_t kMaxFrameSize = 80u * 1024u * 1024u;

// Cuts an incoming byte stream into frames ended by "SendOK"; each frame is delivered once, whole,
// with the terminator removed. The work is linear in the bytes received: only new bytes (plus the
// five before them) are searched, and frames that lie wholly inside one chunk are handed out without
// being copied. Plain C++, shared by the client and the server side of the link.
class TFrameCutter
{
public:
    // Receives one frame; the bytes are valid only during the call. The handler must not feed the
    // same cutter.
    using FrameHandler = std::function<void(const char* data, size_t size)>;

    explicit TFrameCutter(size_t maxFrameSize = kMaxFrameSize);

    // Appends `size` bytes of the stream and calls `onFrame` for every frame they complete, in order.
    void Feed(const char* data, size_t size, const FrameHandler& onFrame);

    // Forgets the part of the current frame received so far (a new connection starts).
    void Clear();

    // Bytes of the current, incomplete frame held so far.
    size_t Buffered() const { return discarding_ ? 0 : buffer_.size(); }

    // Frames dropped because they grew beyond the size limit, since construction.
    size_t OversizeDrops() const { return oversizeDrops_; }

private:
    // Finishes the frame held in the buffer with the bytes at p; false when all of them were only
    // appended.
    bool CompleteHeldFrame(const char*& p, const char* end, const FrameHandler& onFrame);
    void Append(const char* data, size_t size);
    void EndFrame(const FrameHandler& onFrame);

    std::string buffer_;
    size_t maxFrameSize_;
    bool discarding_ = false;
    size_t oversizeDrops_ = 0;
};

} // namespace kmx
