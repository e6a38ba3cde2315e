#pragma once

#include <string>
#include <string_view>

namespace kmx {

// The form in which a password leaves the terminal (login, registration, password change) and is
// kept in the customer record: leading and trailing blanks and control characters removed, ASCII
// letters upper-cased, MD5 of those bytes, and the first 16 of its 32 lower-case hexadecimal digits.
std::string PasswordDigest(std::string_view password);

} // namespace kmx
