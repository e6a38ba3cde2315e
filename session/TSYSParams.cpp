/*
 * Reads dealer parameters from a locked collection, matching ids without regard to case. Each
 * typed getter goes through valueInForce, which takes the first item of that id and returns its
 * value only when its State is 1. A first item that is not in force therefore hides any later item
 * of the same id, and the caller's default applies. Server time is the local clock moved from the
 * local zone, taken at construction, into the server zone, which comes from the ServerTimeZone
 * parameter and is cached.
 */
#include "TSYSParams.h"

#include "TextCompare.h"

#include <charconv>
#include <mutex>

namespace kmx {

// The local zone is read once here, so a later change of the machine's zone is not seen by
// LocalToServerTime.
TSYSParams::TSYSParams() : TCollectionExOf<TSYSParamItem>("TSYSParams"), LocalTimeZone(LocalTimeZoneHours()) {}

bool TSYSParams::FindParam(std::string_view paramId, TSYSParamItem*& item)
{
    // A recursive mutex lets a thread that already holds the collection's lock search again
    // without deadlocking.
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    for (int i = 0; i < Count(); ++i) {
        TSYSParamItem* param = Items(i);
        if (SameTextNoCase(param->ParamId, paramId)) {
            item = param;
            return true;
        }
    }
    // The out-parameter is cleared on a miss, so a caller never keeps a pointer from an earlier
    // search.
    item = nullptr;
    return false;
}

const std::string* TSYSParams::valueInForce(std::string_view name)
{
    TSYSParamItem* param = nullptr;
    if (!FindParam(name, param) || param->State != 1) {
        return nullptr;
    }
    // The pointer leads into the item itself and is handed out after the lock has been released.
    return &param->ParamValue;
}

int TSYSParams::GetParamInt(std::string_view name, int defaultValue)
{
    const std::string* value = valueInForce(name);
    if (!value) {
        return defaultValue;
    }
    std::string_view text = *value;
    // Only spaces and tabs are trimmed, from both ends; other whitespace makes the parse fail and
    // gives the default.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    // std::from_chars does not accept a leading '+', so one is dropped: "+42" parses as 42. "+-5"
    // keeps its '+' and fails, so a doubled sign is not accepted.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    int result = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // An empty text, an out-of-range number (error is set) or trailing characters ("12abc" stops
    // at 'a') all give the default.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return defaultValue;
    }
    return result;
}

bool TSYSParams::GetParamBool(std::string_view name, bool defaultValue)
{
    const std::string* value = valueInForce(name);
    // Only the exact text "1" is true; "true" or " 1" in force give false, not the default.
    return value ? *value == "1" : defaultValue;
}

std::string TSYSParams::GetParamStr(std::string_view name, std::string_view defaultValue)
{
    const std::string* value = valueInForce(name);
    return value ? *value : std::string(defaultValue);
}

int TSYSParams::GetServerTimeZone()
{
    // 0 marks "not read yet", so a server zone stored as 0 is looked up again on each call.
    if (ServerTimeZone == 0) {
        ServerTimeZone = GetParamInt(kServerTimeZone, kDefaultServerTimeZone);
    }
    return ServerTimeZone;
}

TDateTime TSYSParams::LocalToServerTime(TDateTime time)
{
    // Shifts the time by the difference between the two zones, e.g. local +8 and server -5 move a
    // time 13 hours back.
    return ShiftHours(LocalTimeZone, GetServerTimeZone(), time);
}

TDateTime TSYSParams::GetServerNow()
{
    return LocalToServerTime(LocalNow());
}

} // namespace kmx
