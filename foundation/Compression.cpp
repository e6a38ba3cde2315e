/*
 * Packs a byte range into a frame body made of a 4-byte little-endian length and a zlib stream,
 * and unpacks it with checks on the stated length. Compression reuses one deflate state per
 * thread, while decompression opens and ends a fresh inflate state per call. The Stream variants
 * work in place and leave their input unchanged whenever the Bytes call fails, because results are
 * built in a local string and swapped in only on success.
 */
#include "Compression.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace kmx {
namespace {

// Bound on uncompressed bytes per body byte in DecompressBytes; with the 1024 allowance a 10-byte
// body may state at most 1100 * 10 + 1024 = 12024 bytes.
constexpr uint64_t kMaxInflateRatio = 1100;

// Levels 0 and 1 stay, 3 becomes 9, and 2 or any other value becomes Z_DEFAULT_COMPRESSION (-1).
int zlibLevel(int level)
{
    switch (level) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 3:
        return 9;
    default:
        return Z_DEFAULT_COMPRESSION;
    }
}

void setError(std::string* errorText, const std::string& text)
{
    if (errorText) {
        *errorText = text;
    }
}

} // namespace

bool CompressBytes(const char* data, size_t size, int level, std::string& out, std::string* errorText)
{
    // The length field and zlib's input count are 32 bits wide, so larger input cannot be framed.
    if (size > UINT32_MAX) {
        setError(errorText, "compress: input larger than 4 GiB");
        return false;
    }
    // compressBound leaves room for a single deflate call with Z_FINISH to complete, so no output
    // loop is needed.
    uLongf bound = compressBound(static_cast<uLong>(size));
    std::string result(4 + bound, '\0');
    uint32_t length = static_cast<uint32_t>(size);
    // Little-endian: a length of 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) {
        result[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    // One deflate state per thread and level, reset for each frame: creating and freeing the
    // state (about 256 KiB) per frame costs far more than compressing a short message.
    struct Deflater
    {
        z_stream stream{};
        // -2 matches none of the values zlibLevel returns, so the first call on a thread always
        // initialises the state.
        int level = -2;
        bool ready = false;
        ~Deflater()
        {
            if (ready) {
                deflateEnd(&stream);
            }
        }
    };
    thread_local Deflater deflater;
    const int zlevel = zlibLevel(level);
    // A different level needs a new deflateInit; the same level only needs deflateReset to start a
    // fresh stream.
    if (!deflater.ready || deflater.level != zlevel) {
        if (deflater.ready) {
            deflateEnd(&deflater.stream);
            deflater.ready = false;
        }
        deflater.stream = z_stream{};
        if (deflateInit(&deflater.stream, zlevel) != Z_OK) {
            setError(errorText, "compress: zlib init failed");
            return false;
        }
        deflater.level = zlevel;
        deflater.ready = true;
    } else {
        deflateReset(&deflater.stream);
    }
    deflater.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    deflater.stream.avail_in = static_cast<uInt>(size);
    deflater.stream.next_out = reinterpret_cast<Bytef*>(result.data() + 4);
    deflater.stream.avail_out = static_cast<uInt>(bound);
    int rc = deflate(&deflater.stream, Z_FINISH);
    bound = deflater.stream.total_out;
    rc = rc == Z_STREAM_END ? Z_OK : rc;
    if (rc != Z_OK) {
        setError(errorText, "compress: zlib error " + std::to_string(rc));
        return false;
    }
    result.resize(4 + bound);
    out.swap(result);
    return true;
}

double CompressStream(std::string& stream, int level)
{
    if (stream.empty()) {
        return -1;
    }
    std::string packed;
    if (!CompressBytes(stream.data(), stream.size(), level, packed)) {
        return -1;
    }
    // The ratio counts the 4-byte length field: 1000 bytes packed into a 296-byte stream give 300
    // / 1000 = 0.3.
    double ratio = static_cast<double>(packed.size()) / static_cast<double>(stream.size());
    stream.swap(packed);
    return ratio;
}

bool DecompressBytes(const char* data, size_t size, std::string& out, std::string* errorText)
{
    if (size < 4) {
        setError(errorText, "decompress: data shorter than its length field");
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    uint32_t length = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    if (length > kMaxDecompressedSize) {
        setError(errorText, "decompress: stated length " + std::to_string(length) + " above the limit");
        return false;
    }

    // Deflate expands at most about 1032 to 1: a stated length beyond that cannot come from this
    // body, and refusing it keeps a tiny frame from costing a large allocation.
    if (length > kMaxInflateRatio * (size - 4) + 1024) {
        setError(errorText, "decompress: stated length " + std::to_string(length) + " too large for its body");
        return false;
    }

    std::string result(length, '\0');
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        setError(errorText, "decompress: zlib init failed");
        return false;
    }
    zs.next_in = const_cast<Bytef*>(bytes + 4);
    zs.avail_in = static_cast<uInt>(size - 4);
    // One spare byte of output tells "inflates to more than stated" apart from an exact fit.
    char spare = 0;
    zs.next_out = reinterpret_cast<Bytef*>(result.data());
    zs.avail_out = length;
    int rc = inflate(&zs, Z_FINISH);
    // Z_BUF_ERROR with a full buffer means inflate wanted more room; the second call into the
    // spare byte either reaches the stream end (an exact fit) or produces one byte too many, which
    // the size check below rejects.
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) {
        zs.next_out = reinterpret_cast<Bytef*>(&spare);
        zs.avail_out = 1;
        rc = inflate(&zs, Z_FINISH);
    }
    size_t produced = zs.total_out;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        // Z_OK or Z_BUF_ERROR means the stream did not end within the input or the output; any
        // other code comes from data that is not a valid zlib stream.
        setError(errorText, rc == Z_OK || rc == Z_BUF_ERROR ? "decompress: truncated or oversized zlib stream"
                                                            : "decompress: not a zlib stream");
        return false;
    }
    if (produced != length) {
        setError(errorText,
                 "decompress: inflated " + std::to_string(produced) + " bytes, stated " + std::to_string(length));
        return false;
    }
    out.swap(result);
    return true;
}

bool DecompressStream(std::string& stream, std::string* errorText)
{
    std::string result;
    if (!DecompressBytes(stream.data(), stream.size(), result, errorText)) {
        return false;
    }
    stream.swap(result);
    return true;
}

} // namespace kmx
