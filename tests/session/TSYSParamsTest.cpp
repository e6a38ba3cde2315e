/*
 * Tests of how TSYSParams reads typed values from its string items, falling back to a default when
 * an item is missing, switched off or unparsable. Also tests how it shifts local time to server
 * time, and the risk ratio and lot factor of TCustomerItem.
 */
#include "TSYSParams.h"
#include "TCustomerItem.h"

#include <gtest/gtest.h>

using namespace kmx;

namespace {

// State defaults to 1, which makes the parameter count as in force. The test passes 0 where it
// wants the readers to ignore an item.
void addParam(TSYSParams& params, const char* id, const char* value, int state = 1)
{
    TSYSParamItem* p = params.Add();
    p->ParamId = id;
    p->ParamValue = value;
    p->State = state;
}

} // namespace

// " 65 " shows that surrounding spaces are accepted. "Big" (99999999999) exceeds the 32-bit int
// maximum of 2147483647, so the default is returned. A parameter with State 0 gives the default to
// every reader.
TEST(TSYSParams, ParameterReadersFallBackToTheDefault)
{
    TSYSParams params;
    addParam(params, "BatchCloseAll", "1");
    addParam(params, "DisablePendBill", "1", 0); // not in force
    addParam(params, "Account_ForceSell", " 65 ");
    addParam(params, "PendBillUseMrg", "yes");
    addParam(params, "SYSBalancePF", "0.0002");
    addParam(params, "Flag2", "true");
    addParam(params, "Big", "99999999999");

    EXPECT_TRUE(params.GetParamBool("batchcloseall", false)) << "names are case-insensitive";
    EXPECT_FALSE(params.GetParamBool("DisablePendBill", false)) << "State 0 means the default";
    EXPECT_FALSE(params.GetParamBool("Flag2", false)) << "only the text 1 is true";
    EXPECT_TRUE(params.GetParamBool("Missing", true));
    EXPECT_EQ(params.GetParamInt("Account_ForceSell", 70), 65);
    EXPECT_EQ(params.GetParamInt("PendBillUseMrg", 0), 0) << "not a number";
    EXPECT_EQ(params.GetParamInt("Big", 7), 7) << "out of range";
    EXPECT_EQ(params.GetParamInt("DisablePendBill", 3), 3);
    EXPECT_EQ(params.GetParamStr("SYSBalancePF", ""), "0.0002");
    EXPECT_EQ(params.GetParamStr("DisablePendBill", "dflt"), "dflt");
}

// The field is cleared to 0 before the parameter is added, and the next call reads 2 from it. The
// shift is local 8 minus server 2 = 6 hours, which is subtracted as 6/24 of a day.
TEST(TSYSParams, ServerTimeIsShiftedByTheZoneDifference)
{
    TSYSParams params;
    params.LocalTimeZone = 8;
    EXPECT_EQ(params.GetServerTimeZone(), -5) << "the default without a parameter";
    params.ServerTimeZone = 0;
    addParam(params, "ServerTimeZone", "2");
    EXPECT_EQ(params.GetServerTimeZone(), 2);
    params.Items(0)->ParamValue = "3";
    EXPECT_EQ(params.GetServerTimeZone(), 2) << "remembered once read";
    EXPECT_DOUBLE_EQ(params.LocalToServerTime(45000.5), 45000.5 - 6.0 / 24);
}

// Without used margin the ratio is 0 rather than a division by zero. Otherwise it is Equity /
// usedMrg × 100, so 1234.56 / 1000 × 100 = 123.456, which rounds to 123.46. A UnitSize of 10000
// gives a lot factor of 0.1.
TEST(TCustomerItem, RiskRatioAndLotFactor)
{
    TCustomerItem c;
    c.Equity = 5000;
    EXPECT_EQ(c.GetRiskRatio(), 0) << "no margin used";
    c.Equity = 1234.565; // 1234.56 after rounding, half to even
    c.usedMrg = 1000;
    EXPECT_DOUBLE_EQ(c.GetRiskRatio(), 123.46);
    c.UnitSize = 10000;
    EXPECT_DOUBLE_EQ(c.GetLotFactor(), 0.1);
}
