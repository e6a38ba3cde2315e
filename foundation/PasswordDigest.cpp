#include "PasswordDigest.h"

#include "Md5.h"

namespace kmx {

std::string PasswordDigest(std::string_view password)
{
    // Blanks and control characters are every byte up to the space; GBK bytes are all above it.
    size_t begin = 0, end = password.size();
    while (begin < end && static_cast<unsigned char>(password[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(password[end - 1]) <= ' ') {
        --end;
    }
    std::string text(password.substr(begin, end - begin));
    // Only ASCII letters change: the server keeps digests of passwords upper-cased byte by byte.
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return Md5Hex(text).substr(0, 16);
}

} // namespace kmx
