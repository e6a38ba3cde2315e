#pragma once

#include <cstddef>
#include <string>

namespace kmx {

// The compressed form of a frame body: a 4-byte little-endian uncompressed length, then a zlib
// stream of exactly that many bytes.

// Largest uncompressed size DecompressStream accepts; a stated length above it is refused before
// anything is allocated.
inline constexpr size_t kMaxDecompressedSize = 64u * 1024u * 1024u;

// Compression level as the callers name it: 0, 1, 2 (the value used everywhere) and 3 map to
// zlib's levels 0, 1, default and 9.
inline constexpr int kDefaultCompressLevel = 2;

// Replaces `stream` by its compressed form and returns compressed size / uncompressed size. An
// empty stream is left unchanged and -1 is returned.
double CompressStream(std::string& stream, int level = kDefaultCompressLevel);

// Compresses `size` bytes at `data` into `out` (replacing its content). False plus a text on a
// zlib failure.
bool CompressBytes(const char* data, size_t size, int level, std::string& out, std::string* errorText = nullptr);

// Reads the stated length L, inflates the zlib stream behind it and replaces `stream` by the L
// bytes. Fails (stream unchanged) when the stated length is above kMaxDecompressedSize, the body is
// not a complete zlib stream, or it inflates to a size other than L.
bool DecompressStream(std::string& stream, std::string* errorText = nullptr);

// The same over a byte range, writing the result to `out`.
bool DecompressBytes(const char* data, size_t size, std::string& out, std::string* errorText = nullptr);

} // namespace kmx
