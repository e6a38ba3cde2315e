/*
 * Splits each frame of the link into a 16-bit message type and the data after the 5-byte header,
 * and hands both to OnClientRecvDataX.
 */
#include "TIPClientX.h"

#include "DebugLog.h"

#include <exception>

namespace kmx {

TIPClientX::TIPClientX(QObject* parent) : TIPClientBase(parent) {}

void TIPClientX::DoClientRevData(const char* data, size_t size)
{
    if (size < kHeaderSize) {
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // Little-endian: the bytes 0x91 0x01 give 0x0191, which is 401.
    const auto msgType = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    try {
        if (OnClientRecvDataX) {
            OnClientRecvDataX(*this, RemoteHost, RemotePort, msgType, data + kHeaderSize, size - kHeaderSize);
        }
    } catch (const std::exception& e) {
        WriteLog(std::string("TIPClientX.DoClientRevData Failed ") + e.what());
    } catch (...) {
        WriteLog("TIPClientX.DoClientRevData Failed");
    }
}

} // namespace kmx
