#include "TFrameCutter.h"

#include <cstring>

namespace kmx {
namespace {

constexpr size_t kTermSize = kTerminator.size();

const char* FindTerminator(const char* begin, const char* end)
{
    if (static_cast<size_t>(end - begin) < kTermSize) {
        return nullptr;
    }
    return static_cast<const char*>(memmem(begin, end - begin, kTerminator.data(), kTermSize));
}

} // namespace

TFrameCutter::TFrameCutter(size_t maxFrameSize) : maxFrameSize_(maxFrameSize) {}

void TFrameCutter::Clear()
{
    buffer_.clear();
    discarding_ = false;
}

void TFrameCutter::Append(const char* data, size_t size)
{
    if (!discarding_ && buffer_.size() + size <= maxFrameSize_) {
        buffer_.append(data, size);
        return;
    }
    // Too long for a frame: keep only the last bytes that could begin the terminator, so the end of
    // the oversized frame is still found and the stream stays in step.
    if (!discarding_) {
        discarding_ = true;
        ++oversizeDrops_;
    }
    buffer_.append(data, size);
    if (buffer_.size() > kTermSize - 1) {
        buffer_.erase(0, buffer_.size() - (kTermSize - 1));
    }
}

void TFrameCutter::EndFrame(const FrameHandler& onFrame)
{
    bool deliver = !discarding_;
    discarding_ = false;
    if (deliver) {
        // Move the bytes out first so the cutter is already clean while the handler runs.
        std::string frame;
        frame.swap(buffer_);
        onFrame(frame.data(), frame.size());
        if (buffer_.empty()) {
            // Keep the allocation for the next frame.
            frame.clear();
            buffer_.swap(frame);
        }
    } else {
        buffer_.clear();
    }
}

bool TFrameCutter::CompleteHeldFrame(const char*& p, const char* end, const FrameHandler& onFrame)
{
    // A terminator may straddle the held bytes and the new ones, with k of its bytes at the end of
    // the buffer. "SendOK" has no border, so at most one k can match.
    size_t avail = static_cast<size_t>(end - p);
    for (size_t k = kTermSize - 1; k >= 1; --k) {
        if (buffer_.size() >= k && avail >= kTermSize - k &&
            std::memcmp(buffer_.data() + buffer_.size() - k, kTerminator.data(), k) == 0 &&
            std::memcmp(p, kTerminator.data() + k, kTermSize - k) == 0) {
            buffer_.resize(buffer_.size() - k);
            p += kTermSize - k;
            EndFrame(onFrame);
            return true;
        }
    }
    const char* hit = FindTerminator(p, end);
    if (!hit) {
        Append(p, avail);
        p = end;
        return false;
    }
    Append(p, static_cast<size_t>(hit - p));
    p = hit + kTermSize;
    EndFrame(onFrame);
    return true;
}

void TFrameCutter::Feed(const char* data, size_t size, const FrameHandler& onFrame)
{
    const char* p = data;
    const char* end = data + size;
    if (p == end) {
        return;
    }
    if ((!buffer_.empty() || discarding_) && !CompleteHeldFrame(p, end, onFrame)) {
        return;
    }
    // The buffer is empty here: frames wholly inside the chunk go out without a copy.
    while (p < end) {
        const char* hit = FindTerminator(p, end);
        if (!hit) {
            Append(p, static_cast<size_t>(end - p));
            return;
        }
        size_t frameSize = static_cast<size_t>(hit - p);
        if (frameSize <= maxFrameSize_) {
            onFrame(p, frameSize);
        } else {
            ++oversizeDrops_;
        }
        p = hit + kTermSize;
    }
}

} // namespace kmx
