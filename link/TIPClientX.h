#pragma once

#include "TIPClientBase.h"

#include <cstdint>

namespace kmx {

// A link whose frames start with a 5-byte header: a 16-bit little-endian message type and three
// bytes the client does not interpret. The quote stream uses it.
class TIPClientX : public TIPClientBase
{
    Q_OBJECT

public:
    static constexpr size_t kHeaderSize = 5;

    explicit TIPClientX(QObject* parent = nullptr);

    // The message type and the data after the header (size 0 for a frame of exactly 5 bytes).
    std::function<void(TIPClientX& sender,
                       const QString& remoteHost,
                       int remotePort,
                       uint16_t msgType,
                       const char* data,
                       size_t size)>
        OnClientRecvDataX;

protected:
    // Frames shorter than the header are ignored; a handler that throws is logged and the next
    // frame is handled as usual.
    void DoClientRevData(const char* data, size_t size) override;
};

} // namespace kmx
