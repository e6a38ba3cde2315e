#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kmx {

// The keep-alive a client sends every few seconds: to the peer it is a frame whose body is the
// single byte CR. It is never compressed.
inline constexpr std::string_view kKeepAliveBody = "\r";
inline constexpr std::string_view kKeepAliveFrame = "\rSendOK";

// Builds one wire frame in `out`: the payload (compressed when `compress` is on and the payload is
// not empty), then "SendOK". False plus a text when compression fails.
bool BuildFrame(const char* data, size_t size, bool compress, std::string& out, std::string* errorText = nullptr);

// Turns a received frame body into its payload. Without compression the body is the payload. With
// compression the body must be a 4-byte length and a zlib stream of exactly that many bytes; an
// empty body and the keep-alive body are passed as they are, since senders never compress them.
// False plus a text when the body cannot be decompressed.
bool DecodeFrameBody(const char* data, size_t size, bool compress, std::string& out, std::string* errorText = nullptr);

} // namespace kmx
