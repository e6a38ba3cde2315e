#pragma once

#include "DateTimeUtils.h"
#include "TCollectionEx.h"
#include "TSYSParamItem.h"

#include <string>
#include <string_view>

namespace kmx {

// The server-side settings of the dealer (time zone, margin of pending orders, forced liquidation
// level ...). A parameter counts only while its State is 1; otherwise the caller's default applies.
class TSYSParams : public TCollectionExOf<TSYSParamItem>
{
public:
    TSYSParams();

    // The server's time zone in hours once read (0 until then) and the computer's own, taken when
    // the collection is created.
    int ServerTimeZone = 0;
    int LocalTimeZone = 0;

    // Under the lock: the first parameter of that id, case-insensitive.
    bool FindParam(std::string_view paramId, TSYSParamItem*& item);
    // The value of a parameter in force, else `defaultValue`. An integer that does not parse (blanks
    // around it are allowed) gives the default; a Boolean is true exactly for the text "1".
    int GetParamInt(std::string_view name, int defaultValue);
    bool GetParamBool(std::string_view name, bool defaultValue);
    std::string GetParamStr(std::string_view name, std::string_view defaultValue);

    // "ServerTimeZone" (default -5), remembered once it is not 0.
    int GetServerTimeZone();
    // A local time moved into the server's time zone, and the server's time now.
    TDateTime LocalToServerTime(TDateTime time);
    TDateTime GetServerNow();

    // Names of the parameters the terminal reads.
    static constexpr const char* kServerTimeZone = "ServerTimeZone";
    static constexpr const char* kPendBillUseMrg = "PendBillUseMrg";
    static constexpr const char* kBatchCloseAll = "BatchCloseAll";
    static constexpr const char* kDisablePendBill = "DisablePendBill";
    static constexpr const char* kAccountForceSell = "Account_ForceSell";
    static constexpr const char* kSYSBalancePF = "SYSBalancePF";
    static constexpr int kDefaultServerTimeZone = -5;
    static constexpr int kDefaultForceSell = 70;

private:
    // The value of a parameter in force, or null.
    const std::string* valueInForce(std::string_view name);
};

} // namespace kmx
