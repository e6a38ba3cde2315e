#pragma once

#include <string>

namespace kmx {

// A place for secrets protected for the current user (the desktop keyring in the terminal, a fake
// in tests). Keys name one secret each; values are byte strings. Failures (no keyring, access
// refused) give false plus a text and never fall back to storing anything in clear.
class TPasswordStore
{
public:
    virtual ~TPasswordStore() = default;
    // False when the key has no secret or the store cannot be reached.
    virtual bool ReadPassword(const std::string& key, std::string& value, std::string* errorText = nullptr) = 0;
    virtual bool WritePassword(const std::string& key, const std::string& value, std::string* errorText = nullptr) = 0;
    // True also when there was nothing to delete.
    virtual bool DeletePassword(const std::string& key, std::string* errorText = nullptr) = 0;
};

} // namespace kmx
