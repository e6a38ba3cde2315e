#pragma once

#include "TIPClientBase.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class QEventLoop;

namespace kmx {

// The request channel to the trade server: every request carries a correlation id, the caller
// waits for the reply with that id while the event loop keeps running (so pushes, quotes, timers and
// further requests run inside the wait), and messages nobody waits for are handed to OnPush.
//
// Message layout (the body of one frame): 4-byte correlation id, 2-byte command, payload; all
// little-endian. The dealer's server echoes the correlation id of a request in its reply.
//
// Each of the 100 slots gives its requests ids that no other slot and no earlier request of the
// same slot used, so a reply that comes after its request timed out can never be taken for a later
// request: it finds no waiting slot and is handled as a push by its command word.
class TIPClientTrading : public TIPClientBase
{
    Q_OBJECT

public:
    static constexpr int kRequestSlots = 100;
    static constexpr size_t kHeaderSize = 6;
    static constexpr int kDefaultTimeoutMs = 5000;
    static constexpr uint16_t kProbeCommand = 0xFFFF;
    static constexpr size_t kProbePayloadSize = 1024;

    explicit TIPClientTrading(QObject* parent = nullptr);
    ~TIPClientTrading() override;

    // Milliseconds a request waits for its reply.
    int Timeout = kDefaultTimeoutMs;

    // A message that is not the reply to a waiting request: its command word and payload.
    std::function<void(TIPClientTrading& sender, uint16_t command, const char* data, size_t size)> OnPush;

    // Sends a request and waits for its reply (connecting first when needed). True when a reply
    // arrived: replyCommand is its command word and replyPayload a copy of what follows the header.
    // False when there is no connection, all slots are taken, the send failed or Timeout passed.
    bool
    SendRequest(uint16_t command, const char* data, size_t size, uint16_t& replyCommand, std::string& replyPayload);
    // Sends a message with correlation id 0 and returns at once; true when it was handed to the
    // socket.
    bool PostRequest(uint16_t command, const char* data, size_t size);
    // Connects to host:port, times one request 65535 with 1024 zero bytes and disconnects again,
    // restoring the host and port it had. False when host is empty, port is 0, no connection could
    // be made or the reply was not 65535; millis is set only on success. When no connection could
    // be made, the probe's host and port stay set (probes run on throw-away channels).
    bool ProbeLatency(const QString& host, int port, int& millis);

    // Slots currently waiting; for tests and diagnostics.
    int BusySlots() const;

protected:
    void DoClientRevData(const char* data, size_t size) override;

private:
    struct Slot
    {
        uint32_t correlationId = 0;
        uint32_t generation = 0;
        bool busy = false;
        bool arrived = false;
        std::string reply;
        QEventLoop* waitLoop = nullptr;
    };

    int TakeSlot();
    bool EnsureConnected();
    bool SendMessage(uint32_t correlationId, uint16_t command, const char* data, size_t size);

    std::array<Slot, kRequestSlots> slots_;
    int lastSlot_ = 0;
};

} // namespace kmx
