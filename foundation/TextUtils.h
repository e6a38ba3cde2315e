#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kmx {

// The text without leading and trailing blanks and control characters (every byte up to the
// space); GBK bytes are never touched.
std::string Trim(std::string_view text);

// The path without one trailing "/" (or "\"); the root "/" stays as it is.
std::string ExcludeTrailingSlash(std::string_view path);

// Joins the parts with "/", turns every "\" into "/", collapses runs of slashes and removes a
// trailing slash (the root "/" stays). Paths that come from the dealer's data use "\".
std::string JoinPathList(std::initializer_list<std::string_view> parts);
template <class... Parts>
std::string JoinPath(const Parts&... parts)
{
    return JoinPathList({std::string_view(parts)...});
}

// Fills `list` (cleared first) with the pieces of the text between occurrences of the delimiter;
// empty pieces are kept only with keepEmpty, and a non-empty rest after the last delimiter is
// added. An empty delimiter gives the whole text as one piece.
void SplitText(std::string_view text, std::string_view delimiter, std::vector<std::string>& list, bool keepEmpty);

// Returns the trimmed part of the text before the first `separator`, and leaves the trimmed rest
// after it in `text`; without the separator the whole trimmed text is returned and `text` becomes
// empty.
std::string TakeToken(std::string& text, char separator);

// Exactly 18 characters, each a digit or a letter from A to X in either case.
bool IsIdCardNumber(std::string_view text);
// More than 6 characters, each a digit or "-".
bool IsPhoneNumber(std::string_view text);

inline std::string IfText(bool condition, std::string_view a, std::string_view b)
{
    return std::string(condition ? a : b);
}

// A yes/no value of an INI file: an integer (non-zero is true) or the words true/false, yes/no,
// on/off; the default for a missing file, section or key and for any other text. Sections and
// keys match case-insensitively.
bool ReadIniBool(const std::string& fileName, std::string_view section, std::string_view key, bool defaultValue);

} // namespace kmx
