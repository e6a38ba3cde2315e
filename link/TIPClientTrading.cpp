/*
 * Runs requests and replies over the framed link: each message is a kHeaderSize header whose first
 * four bytes hold a correlation id and next two a command, both in host byte order, then the
 * payload. SendRequest takes one of kRequestSlots slots, stamps an id, sends, and spins short
 * event loops until DoClientRevData stores the matching reply in that slot or Timeout passes.
 * Frames with id 0 or no matching waiting slot go to OnPush, and every frame still reaches the
 * base class. PostRequest sends with id 0 and waits for nothing.
 */
#include "TIPClientTrading.h"

#include "DebugLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstring>

namespace kmx {
namespace {

// While waiting, the loop wakes at least this often to look at the clock.
constexpr int kWaitStepMs = 10;

// memcpy reads the field without alignment demands, in the same host byte order SendMessage wrote
// it.
uint32_t readU32(const char* p)
{
    uint32_t value = 0;
    std::memcpy(&value, p, 4);
    return value;
}

uint16_t readU16(const char* p)
{
    uint16_t value = 0;
    std::memcpy(&value, p, 2);
    return value;
}

} // namespace

TIPClientTrading::TIPClientTrading(QObject* parent) : TIPClientBase(parent) {}

TIPClientTrading::~TIPClientTrading()
{
    // Wakes any SendRequest still waiting on a slot.
    for (auto& slot : slots_) {
        if (slot.waitLoop) {
            slot.waitLoop->quit();
        }
    }
}

int TIPClientTrading::BusySlots() const
{
    int busy = 0;
    for (const auto& slot : slots_) {
        busy += slot.busy ? 1 : 0;
    }
    return busy;
}

// Example: with lastSlot_ 5 the search checks 6 up to the last slot, then 0 to 4, and finally 5
// itself; -1 when every slot is busy.
int TIPClientTrading::TakeSlot()
{
    // Next fit: after the slot taken last, then from the start.
    for (int i = lastSlot_ + 1; i < kRequestSlots; ++i) {
        if (!slots_[static_cast<size_t>(i)].busy) {
            return lastSlot_ = i;
        }
    }
    for (int i = 0; i < lastSlot_; ++i) {
        if (!slots_[static_cast<size_t>(i)].busy) {
            return lastSlot_ = i;
        }
    }
    if (!slots_[static_cast<size_t>(lastSlot_)].busy) {
        return lastSlot_;
    }
    WriteLog("!!! Error TIPClientTrading Message pool to small");
    return -1;
}

bool TIPClientTrading::EnsureConnected()
{
    if (!GetConnected()) {
        // May run the connect wait of up to kConnectTimeoutMs.
        SetActive(true);
    }
    return GetConnected();
}

bool TIPClientTrading::SendMessage(uint32_t correlationId, uint16_t command, const char* data, size_t size)
{
    std::string message(kHeaderSize + size, '\0');
    std::memcpy(message.data(), &correlationId, 4);
    std::memcpy(message.data() + 4, &command, 2);
    if (size > 0) {
        std::memcpy(message.data() + kHeaderSize, data, size);
    }
    return SendFrame(message.data(), message.size());
}

bool TIPClientTrading::SendRequest(uint16_t command,
                                   const char* data,
                                   size_t size,
                                   uint16_t& replyCommand,
                                   std::string& replyPayload)
{
    if (!EnsureConnected()) {
        return false;
    }
    const int index = TakeSlot();
    if (index < 0) {
        return false;
    }
    Slot& slot = slots_[static_cast<size_t>(index)];
    slot.busy = true;
    slot.arrived = false;
    slot.reply.clear();
    // The low byte names the slot (1..100), the rest counts its requests: never 0, never reused
    // while an older reply may still be on its way.
    ++slot.generation;
    // Example: the slot at index 2 on its seventh request gets (7 << 8) | 3, i.e. 0x703; the
    // generation is masked to 24 bits so the shift cannot overflow.
    slot.correlationId = ((slot.generation & 0xFFFFFFu) << 8) | static_cast<uint32_t>(index + 1);

    bool ok = false;
    if (!SendMessage(slot.correlationId, command, data, size)) {
        WriteLog("Client.SetDataToSend Error");
    } else {
        QElapsedTimer clock;
        clock.start();
        // One pass first so a reply already readable is handled; then each 10 ms loop is ended
        // early by DoClientRevData quitting it.
        QCoreApplication::processEvents();
        while (!slot.arrived && clock.elapsed() <= Timeout) {
            QEventLoop wait;
            QTimer step;
            step.setSingleShot(true);
            QObject::connect(&step, &QTimer::timeout, &wait, &QEventLoop::quit);
            step.start(kWaitStepMs);
            slot.waitLoop = &wait;
            if (!slot.arrived) {
                wait.exec();
            }
            slot.waitLoop = nullptr;
        }
        if (slot.arrived && slot.reply.size() >= kHeaderSize) {
            replyCommand = readU16(slot.reply.data() + 4);
            replyPayload.assign(slot.reply, kHeaderSize, std::string::npos);
            ok = true;
        }
    }
    // The slot is freed on every path, timeout included; a late reply then fails the busy and id
    // match and goes to OnPush.
    slot.busy = false;
    slot.arrived = false;
    slot.reply.clear();
    return ok;
}

bool TIPClientTrading::PostRequest(uint16_t command, const char* data, size_t size)
{
    if (!EnsureConnected()) {
        return false;
    }
    if (!SendMessage(0, command, data, size)) {
        WriteLog("Client.SetDataToSend Error");
        return false;
    }
    return true;
}

bool TIPClientTrading::ProbeLatency(const QString& host, int port, int& millis)
{
    // Points the link at host and port, times one request of zero bytes, and on the path reaching
    // the end puts the old host and port back but leaves the link disconnected; millis is written
    // only on success.
    if (host.isEmpty() || port == 0) {
        return false;
    }
    const QString oldHost = RemoteHost;
    const int oldPort = RemotePort;
    SetActive(false);
    RemoteHost = host;
    RemotePort = port;
    SetActive(true);
    if (!GetConnected()) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    const std::string zeros(kProbePayloadSize, '\0');
    uint16_t replyCommand = 0;
    std::string reply;
    const bool ok =
        SendRequest(kProbeCommand, zeros.data(), zeros.size(), replyCommand, reply) && replyCommand == kProbeCommand;
    if (ok) {
        millis = static_cast<int>(clock.elapsed());
    }
    SetActive(false);
    RemoteHost = oldHost;
    RemotePort = oldPort;
    return ok;
}

void TIPClientTrading::DoClientRevData(const char* data, size_t size)
{
    if (size < kHeaderSize) {
        return;
    }
    const uint32_t correlationId = readU32(data);
    // Example: id 0x703 gives index 2; a low byte of 0 wraps to the largest size_t and fails the
    // range test.
    const size_t index = (correlationId & 0xFFu) - 1;
    if (correlationId != 0 && index < slots_.size() && slots_[index].busy &&
        slots_[index].correlationId == correlationId && !slots_[index].arrived) {
        Slot& slot = slots_[index];
        slot.reply.assign(data, size);
        slot.arrived = true;
        if (slot.waitLoop) {
            slot.waitLoop->quit();
        }
    } else if (OnPush) {
        OnPush(*this, readU16(data + 4), data + kHeaderSize, size - kHeaderSize);
    }
    TIPClientBase::DoClientRevData(data, size);
}

} // namespace kmx
