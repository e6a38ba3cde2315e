/*
 * Small string and path helpers that work on raw bytes, plus a reader for yes/no values in INI
 * files through SimpleIni.
 */
#include "TextUtils.h"

#include "SimpleIniSetup.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace kmx {
namespace {

bool isBlank(char c)
{
    // Every byte from 0 to 32 counts as blank. GBK lead bytes are 0x81 and above, so they are
    // never trimmed.
    return static_cast<unsigned char>(c) <= ' ';
}

bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

std::string Trim(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string ExcludeTrailingSlash(std::string_view path)
{
    // Only one slash is removed: "a//" becomes "a/".
    if (path.size() > 1 && isSlash(path.back())) {
        path.remove_suffix(1);
    }
    return std::string(path);
}

std::string JoinPathList(std::initializer_list<std::string_view> parts)
{
    std::string joined;
    bool first = true;
    for (std::string_view part : parts) {
        if (!first) {
            joined += '/';
        }
        joined.append(part);
        first = false;
    }
    // Second pass: each backslash becomes '/', and a slash is dropped when the output already ends
    // in '/'. JoinPath("a\", "b") first joins to "a\/b" and gives "a/b". An empty first part
    // leaves a leading slash, so JoinPath("", "x") gives "/x".
    std::string path;
    path.reserve(joined.size());
    for (char c : joined) {
        if (isSlash(c)) {
            if (!path.empty() && path.back() == '/') {
                continue;
            }
            c = '/';
        }
        path += c;
    }
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

void SplitText(std::string_view text, std::string_view delimiter, std::vector<std::string>& list, bool keepEmpty)
{
    list.clear();
    if (delimiter.empty()) {
        if (!text.empty()) {
            list.emplace_back(text);
        }
        return;
    }
    size_t start = 0;
    for (size_t found; (found = text.find(delimiter, start)) != std::string_view::npos;
         start = found + delimiter.size()) {
        // With ",", "a,,b," gives a and b, or a, an empty piece and b with keepEmpty. A trailing
        // empty piece is never added, because start then equals the size.
        if (found > start || keepEmpty) {
            list.emplace_back(text.substr(start, found - start));
        }
    }
    if (start < text.size()) {
        list.emplace_back(text.substr(start));
    }
}

std::string TakeToken(std::string& text, char separator)
{
    const size_t found = text.find(separator);
    if (found == std::string::npos) {
        std::string token = Trim(text);
        text.clear();
        return token;
    }
    // With ':', " ab : cd " returns "ab" and leaves "cd".
    std::string token = Trim(std::string_view(text).substr(0, found));
    text = Trim(std::string_view(text).substr(found + 1));
    return token;
}

bool IsIdCardNumber(std::string_view text)
{
    if (text.size() != 18) {
        return false;
    }
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x');
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool IsPhoneNumber(std::string_view text)
{
    if (text.size() <= 6) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return true;
}

bool ReadIniBool(const std::string& fileName, std::string_view section, std::string_view key, bool defaultValue)
{
    CSimpleIniA ini;
    ini.SetUnicode(true);
    // A negative result means the file could not be loaded, so the default is returned.
    if (ini.LoadFile(fileName.c_str()) < 0) {
        return defaultValue;
    }
    const char* raw = ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
    if (!raw) {
        return defaultValue;
    }
    const std::string value = Trim(raw);
    if (value.empty()) {
        return defaultValue;
    }
    errno = 0;
    char* end = nullptr;
    // A value counts as a number only when strtoll consumes all of it without overflow. "12" is
    // true and "0" false, while "0x1" or a too large number fall through to the words and end at
    // the default.
    const long long number = std::strtoll(value.c_str(), &end, 10);
    if (errno == 0 && end == value.c_str() + value.size()) {
        return number != 0;
    }
    for (const char* word : {"true", "yes", "on"}) {
        if (strcasecmp(value.c_str(), word) == 0) {
            return true;
        }
    }
    for (const char* word : {"false", "no", "off"}) {
        if (strcasecmp(value.c_str(), word) == 0) {
            return false;
        }
    }
    return defaultValue;
}

} // namespace kmx
