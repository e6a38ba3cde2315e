/*
 * Turns the words after the program name into TSimOptions fields and supplies the usage text.
 * Parse walks the words in order: switches without a value set a bool, each value-taking switch
 * consumes the next word, and the first bad word stops parsing with a message. Fields that are not
 * named keep their defaults, and a repeated switch overwrites the earlier value.
 */
#include "TSimOptions.h"

#include <charconv>

namespace kmx {

namespace {

// Accepts the text only when from_chars consumes every character and the result lies in [minimum,
// maximum]. For example "80x" fails because ptr stops before end, "70000" fails the port range,
// and "-1" parses but fails a 0 minimum.
bool ParseNumber(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty() && value >= minimum && value <= maximum;
}

} // namespace

const char* TSimOptions::Usage()
{
    return "usage: kmxsim [--bind ADDR] [--trade-port N] [--tick-port N] [--history-port N] [--seed N]\n"
           "              [--tick-interval-ms N] [--state FILE] [--control]\n";
}

bool TSimOptions::Parse(const std::vector<std::string>& arguments, std::string* errorText)
{
    // Stores the message only when the caller passed a buffer, and returns false so that each
    // error site can return it directly.
    auto fail = [&](const std::string& text) {
        if (errorText) {
            *errorText = text;
        }
        return false;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--control") {
            control = true;
            continue;
        }
        if (name == "--help" || name == "-h") {
            help = true;
            continue;
        }
        // Any word other than --control, --help or -h must be one of these switches, so a stray
        // positional word is reported as an unknown option.
        const bool takesValue = name == "--bind" || name == "--trade-port" || name == "--tick-port" ||
                                name == "--history-port" || name == "--seed" || name == "--tick-interval-ms" ||
                                name == "--state";
        if (!takesValue) {
            return fail("unknown option " + name);
        }
        if (i + 1 >= arguments.size()) {
            return fail("missing value for " + name);
        }
        // Pre-incrementing i makes the loop skip the value word, so any next word is taken as the
        // value, even one that looks like a switch, e.g. "--bind --control" binds to "--control".
        const std::string& value = arguments[++i];
        int64_t number = 0;
        if (name == "--bind") {
            if (value.empty()) {
                return fail("empty address for --bind");
            }
            bind = value;
        } else if (name == "--state") {
            if (value.empty()) {
                return fail("empty file name for --state");
            }
            stateFile = value;
        } else if (name == "--seed") {
            // The seed is unsigned 64-bit with no range limit, so it bypasses ParseNumber;
            // from_chars on an unsigned type rejects a leading minus, so "-1" fails here.
            uint64_t seedValue = 0;
            const char* end = value.data() + value.size();
            auto [ptr, ec] = std::from_chars(value.data(), end, seedValue);
            if (ec != std::errc() || ptr != end || value.empty()) {
                return fail("invalid value for --seed: " + value);
            }
            seed = seedValue;
        } else if (name == "--tick-interval-ms") {
            if (!ParseNumber(value, kMinTickIntervalMs, kMaxTickIntervalMs, number)) {
                return fail("invalid value for --tick-interval-ms: " + value);
            }
            tickIntervalMs = static_cast<int>(number);
        } else {
            if (!ParseNumber(value, 0, 65535, number)) {
                return fail("invalid port for " + name + ": " + value);
            }
            // Only the three port switches reach this branch, so any name that is not --trade-port
            // or --tick-port selects historyPort.
            int& port = name == "--trade-port" ? tradePort : (name == "--tick-port" ? tickPort : historyPort);
            port = static_cast<int>(number);
        }
    }
    return true;
}

} // namespace kmx
