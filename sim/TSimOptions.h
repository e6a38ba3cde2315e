#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kmx {

// The command line of kmxsim:
//   kmxsim [--bind ADDR] [--trade-port N] [--tick-port N] [--history-port N] [--seed N]
//          [--tick-interval-ms N] [--state FILE] [--control]
struct TSimOptions
{
    static constexpr int kMinTickIntervalMs = 1;
    static constexpr int kMaxTickIntervalMs = 3600000;

    std::string bind = "127.0.0.1";
    int tradePort = 4791;
    int tickPort = 4792;
    int historyPort = 4793;
    uint64_t seed = 1;
    int tickIntervalMs = 500;
    std::string stateFile;
    bool control = false;
    bool help = false;

    // Reads the arguments after the program name; false plus a text for an unknown switch, a
    // missing value or a value out of range.
    bool Parse(const std::vector<std::string>& arguments, std::string* errorText);
    static const char* Usage();
};

} // namespace kmx
