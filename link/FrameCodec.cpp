/*
 * Turns payloads into wire frames and frame bodies back into payloads: building compresses
 * non-empty payloads when asked and appends the terminator, while decoding reverses that and
 * passes empty and keep-alive bodies through untouched.
 */
#include "FrameCodec.h"

#include "Compression.h"
#include "TFrameCutter.h"

namespace kmx {

bool BuildFrame(const char* data, size_t size, bool compress, std::string& out, std::string* errorText)
{
    if (compress && size > 0) {
        if (!CompressBytes(data, size, kDefaultCompressLevel, out, errorText)) {
            return false;
        }
    } else {
        out.assign(data, size);
    }
    out.append(kTerminator);
    return true;
}

bool DecodeFrameBody(const char* data, size_t size, bool compress, std::string& out, std::string* errorText)
{
    if (!compress || size == 0 || std::string_view(data, size) == kKeepAliveBody) {
        out.assign(data, size);
        return true;
    }
    return DecompressBytes(data, size, out, errorText);
}

} // namespace kmx
