#pragma once

#include "TPasswordStore.h"

namespace kmx {

// The desktop keyring (Secret Service) through QtKeychain, under one service name. Each call
// waits for its job in a local event loop (bounded by kTimeoutMs), so it may be used before the
// application's own loop runs, but a QCoreApplication must exist. Without a reachable keyring
// every call fails with a text and nothing is stored.
class TKeychainPasswordStore : public TPasswordStore
{
public:
    static constexpr const char* kDefaultService = "Kamexa";
    static constexpr int kTimeoutMs = 10000;

    explicit TKeychainPasswordStore(std::string service = kDefaultService);

    bool ReadPassword(const std::string& key, std::string& value, std::string* errorText = nullptr) override;
    bool WritePassword(const std::string& key, const std::string& value, std::string* errorText = nullptr) override;
    bool DeletePassword(const std::string& key, std::string* errorText = nullptr) override;

private:
    std::string service_;
};

} // namespace kmx
