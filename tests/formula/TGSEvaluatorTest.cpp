/*
 * Runs compiled formulas against bar data fed through SetSeriesData and checks the series,
 * constants, outputs and errors that TGS produces. CompileText also evaluates when bars are
 * present, so most tests read results straight after compiling. Run re-evaluates after new bars
 * and returns the number of statements that ran, or -1 without bars or without a program. Further
 * tests cover the series store's limits, aliases and derived date and time series, an engine
 * sharing an owner's data, input parameters, colours, the value table, and price adjustment from a
 * rights table.
 */
#include "TGS.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using kmx::Tbian;
using kmx::TGS;

namespace {

// Six closes reused across tests. Index 2 holds exactly 0.5, which separates strict from
// non-strict comparisons against 0.5.
const std::vector<double> kCloses = {0.191, 0.382, 0.5, 0.618, 0.809, 1.0};

// Copies Count values of a series found through GetSeries, which also resolves aliases such as C.
// An unknown name gives an empty vector, so a comparison fails instead of dereferencing null.
std::vector<double> Values(TGS& g, const std::string& name)
{
    const Tbian* s = g.GetSeries(name);
    if (!s) {
        return {};
    }
    return std::vector<double>(s->Values(), s->Values() + s->Count);
}

class Evaluator : public testing::Test
{
protected:
    void SetUp() override
    {
        g.OnMessage = [this](const std::string& m) { shown.push_back(m); };
        // The closes are fed as "Close" but read back as "close" and "C", so series names do not
        // depend on case.
        g.SetSeriesData("Close", kCloses.data(), static_cast<int>(kCloses.size()));
    }
    TGS g;
    std::vector<std::string> shown;
};

} // namespace

// Run returns -1 both for a program with no bars and for bars with no program. In the first case
// no output entries are produced.
TEST(TGSEvaluator, RunWithoutBarsOrProgramReturnsMinusOne)
{
    TGS g;
    ASSERT_TRUE(g.CompileText("X:C+1"));
    EXPECT_EQ(g.Run(), -1);
    EXPECT_TRUE(g.OutList.empty());
    TGS empty;
    empty.SetSeriesData("close", kCloses.data(), 6);
    EXPECT_EQ(empty.Run(), -1);
}

// Variables follow the bar count. AddSeriesValue with true appends a seventh close, after which
// Run returns 1 (one statement ran) and c1 has 7 values, the last being 2+1. With false the last
// close is replaced, so c1[6] becomes 4+1.
TEST_F(Evaluator, VariablesFollowTheBarCount)
{
    ASSERT_TRUE(g.CompileText("C1:=C+1"));
    ASSERT_EQ(Values(g, "c1").size(), 6u);
    EXPECT_EQ(Values(g, "c1")[1], kCloses[1] + 1);
    ASSERT_TRUE(g.AddSeriesValue("close", true, 2.0));
    EXPECT_EQ(g.Run(), 1);
    EXPECT_EQ(Values(g, "c1").size(), 7u);
    EXPECT_DOUBLE_EQ(Values(g, "c1")[6], 3.0);
    ASSERT_TRUE(g.AddSeriesValue("close", false, 4.0)); // a tick replaces the last value
    g.Run();
    EXPECT_DOUBLE_EQ(Values(g, "c1")[6], 5.0);
}

// Only the literal assignment X:=5 becomes a constant, listed in lower case as "x=5". At bar 2, Y
// = 5+0.5. Dividing by zero gives 0 at every bar. GetValue reads a plain decimal and refuses a
// second dot and exponent notation.
TEST_F(Evaluator, ConstantsAndSeries)
{
    ASSERT_TRUE(g.CompileText("X:=5;Y:=X+C;Z:=CLOSE;D:=C/0;W:=X*2;V:=W"));
    EXPECT_EQ(g.ConstList, (std::vector<std::string>{"x=5"}));
    EXPECT_DOUBLE_EQ(Values(g, "y")[2], 5.5);
    EXPECT_EQ(Values(g, "z"), kCloses);
    EXPECT_EQ(Values(g, "d"), std::vector<double>(6, 0.0));
    // A computed constant expression is a series; a name that stands for a series is copied.
    EXPECT_EQ(Values(g, "w"), std::vector<double>(6, 10.0));
    EXPECT_EQ(Values(g, "v"), std::vector<double>(6, 10.0));
    double value = 0;
    EXPECT_TRUE(g.GetValue("C", value)); // a series gives its first value
    EXPECT_DOUBLE_EQ(value, 0.191);
    EXPECT_TRUE(g.GetValue("-1.5", value));
    EXPECT_DOUBLE_EQ(value, -1.5);
    EXPECT_FALSE(g.GetValue("1.2.3", value));
    EXPECT_FALSE(g.GetValue("1e5", value));
}

// B takes the constant 3 through A, so at bar 5 X = 1.0*3.
TEST_F(Evaluator, NamedConstantGivenByAnotherName)
{
    ASSERT_TRUE(g.CompileText("A:=3;B:=A;X:=C*B"));
    EXPECT_DOUBLE_EQ(Values(g, "x")[5], 3.0);
}

// Comparisons give 1 or 0 per bar. Bar 2 holds exactly 0.5, which splits > from >= and < from <=.
// Minus signs work at the start and after *: at bar 5, S = -1-1.0 = -2 and P = 1.0*-2.
TEST_F(Evaluator, OperatorsAndTheirOperands)
{
    ASSERT_TRUE(g.CompileText("A:=C>0.5;B:=C>=0.5;E:=C=0.5;N:=C<0.5;M:=C<=0.5;"
                              "AN:=A&N;O:=B|N;S:=-1-C;P:=C*-2;Q:=2-C"));
    EXPECT_EQ(Values(g, "a"), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(Values(g, "b"), (std::vector<double>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(Values(g, "e"), (std::vector<double>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Values(g, "n"), (std::vector<double>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Values(g, "m"), (std::vector<double>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(Values(g, "an"), std::vector<double>(6, 0));
    EXPECT_EQ(Values(g, "o"), std::vector<double>(6, 1));
    EXPECT_DOUBLE_EQ(Values(g, "s")[5], -2.0);
    EXPECT_DOUBLE_EQ(Values(g, "p")[5], -2.0);
    EXPECT_DOUBLE_EQ(Values(g, "q")[0], 2 - 0.191);
}

// X:=C+1^2 compiles to @_0_0:=C+1 and X:=@_0_0^2. The temporary is evaluated, but X is never
// created.
TEST_F(Evaluator, PowerIsPlacedButNotEvaluated)
{
    ASSERT_TRUE(g.CompileText("X:=C+1^2"));
    EXPECT_EQ(g.FindSeries("x"), nullptr);
    EXPECT_NE(g.FindSeries("@_0_0"), nullptr);
}

// With a high series present, H:=C*2 overwrites it (bar 5 becomes 1.0*2) and leaves close alone.
TEST_F(Evaluator, StatementNamedByAnInputSeriesWritesIt)
{
    const std::vector<double> highs = {1, 2, 3, 4, 5, 6};
    g.SetSeriesData("high", highs.data(), 6);
    ASSERT_TRUE(g.CompileText("H:=C*2"));
    EXPECT_DOUBLE_EQ(Values(g, "high")[5], 2.0);
    EXPECT_EQ(Values(g, "close"), kCloses);

    // Without a high series the close only stands in for reading: writing H makes a variable.
    TGS other;
    other.SetSeriesData("close", kCloses.data(), 6);
    ASSERT_TRUE(other.CompileText("X:=H+1;H:=C*2"));
    EXPECT_DOUBLE_EQ(Values(other, "x")[0], 1.191);
    EXPECT_EQ(Values(other, "close"), kCloses);
    EXPECT_DOUBLE_EQ(other.FindSeries("h")->Values()[5], 2.0);
}

// An explicit colour replaces the default and drops the trailing comma. Other outputs take default
// colours in turn and start again at white, and an attribute such as LINETHICK2 follows the comma.
TEST_F(Evaluator, OutputsAndDefaultColours)
{
    ASSERT_TRUE(g.CompileText("CLOSE"));
    EXPECT_EQ(g.OutList, (std::vector<std::string>{"syline=close::colorwhite,"}));

    ASSERT_TRUE(g.CompileText("A:C;B:C;D:C,COLORRED;E:C;F:C;G:C;I:C,LINETHICK2;J:C"));
    EXPECT_EQ(g.OutList,
              (std::vector<std::string>{"syline=a::colorwhite,", "syline=b::coloryellow,", "syline=d::colorred",
                                        "syline=e::colormagenta,", "syline=f::colorgreen,", "syline=g::colorgray,",
                                        "syline=i::colorblue,linethick2", "syline=j::colorwhite,"}));
}

// Header entries set TechName (lower-cased), TechTitle and DrawK instead of producing outputs, so
// only X reaches OutList. ClearProgram puts DrawK back to -1.
TEST_F(Evaluator, HeaderEntries)
{
    ASSERT_TRUE(g.CompileText("TECHNAME:=MACD;TECHTITLE:=平滑异同;DRAWK:TRUE;X:C"));
    EXPECT_EQ(g.TechName, "macd");
    EXPECT_EQ(g.TechTitle, "平滑异同");
    EXPECT_EQ(g.DrawK, 1);
    EXPECT_EQ(g.OutList.size(), 1u);
    ASSERT_TRUE(g.CompileText("DRAWK:FALSE;X:C"));
    EXPECT_EQ(g.DrawK, 0);
    g.ClearProgram();
    EXPECT_EQ(g.DrawK, -1);
}

// Unnamed statements become @TT_<index> assignments so their results can be read, for example
// (0.191+0.382)/2 at bar 1. Only the drawing call yields an output entry, with its arguments
// lower-cased except the quoted literal.
TEST_F(Evaluator, UnnamedResultsKeepTheirRunTimeName)
{
    ASSERT_TRUE(g.CompileText("MA(C,2);C>0.5;DRAWTEXT(C>0.9,C,'Top 顶')"));
    EXPECT_EQ(g.CodeList, (std::vector<std::string>{"@TT_0:=MA(C,2)", "@TT_1:=C>0.5", "L_0_2:=C>0.9",
                                                    "@TT_3:=DRAWTEXT(L_0_2,C,'Top 顶')"}));
    EXPECT_DOUBLE_EQ(Values(g, "@tt_0")[1], (0.191 + 0.382) / 2);
    EXPECT_EQ(Values(g, "@tt_1")[5], 1.0);
    EXPECT_EQ(g.OutList, (std::vector<std::string>{"drawtext=l_0_2,c,'Top 顶'"}));
    EXPECT_EQ(g.Run(), 4); // the rewritten entries run as they are
    EXPECT_EQ(g.CodeList[0], "@TT_0:=MA(C,2)");
}

// A run stops at the first failing statement. Run returns 1, the message carries the stock name
// and the statement's 1-based line, A keeps its series and Y is never created. An undefined name
// inside a call instead sets ErrorText, sends no message and makes Run return 0.
TEST_F(Evaluator, FailingEntries)
{
    g.StockName = "XAUUSD";
    ASSERT_TRUE(g.CompileText("A:=C+1;X:=C+FOO;Y:=C"));
    EXPECT_EQ(g.Run(), 1);
    EXPECT_EQ(shown.back(), "XAUUSD:\r\n第2行发现错误:X:=C+FOO");
    EXPECT_NE(g.FindSeries("a"), nullptr);
    EXPECT_EQ(g.FindSeries("y"), nullptr);

    shown.clear();
    ASSERT_TRUE(g.CompileText("X:=MA(FOO,5)"));
    EXPECT_EQ(g.Run(), 0);
    EXPECT_EQ(g.ErrorText, "foo未定义!");
    EXPECT_TRUE(shown.empty());

    // Volume is not fed by the chart, so formulas using it fail as undefined.
    ASSERT_TRUE(g.CompileText("X:=MA(VOL,5)"));
    EXPECT_EQ(g.Run(), 0);
    EXPECT_EQ(g.ErrorText, "vol未定义!");
}

TEST_F(Evaluator, CompileResultIsTheCompilersVerdict)
{
    // The program compiles; its run fails on the undefined name, which does not change the verdict.
    EXPECT_TRUE(g.CompileText("X:=MA(FOO,5)"));
    EXPECT_EQ(g.CodeList.size(), 1u);
}

// SetSeriesData on an existing name appends, so 10000 plus 9999 values give 19999 bars. One more
// value is refused with an overflow text and the count stays the same. A full series also refuses
// a tick that would only replace its last value, and a new series longer than the limit is not
// created.
TEST(TGSSeriesStore, FeedingAppendsAndRefusesOverflow)
{
    TGS g;
    std::vector<double> block(10000, 1.0);
    ASSERT_NE(g.SetSeriesData("CLOSE", block.data(), 10000), nullptr);
    g.SetSeriesData("close", block.data(), 9999);
    EXPECT_EQ(g.BarCount(), 19999);
    EXPECT_TRUE(g.ErrorText.empty());
    g.SetSeriesData("close", block.data(), 1);
    EXPECT_EQ(g.ErrorText, "数据长度大于 15000 溢出!");
    EXPECT_EQ(g.BarCount(), 19999);
    g.ErrorText.clear();
    EXPECT_FALSE(g.AddSeriesValue("close", true, 2.0));
    EXPECT_EQ(g.ErrorText, "数据长度大于 15000 溢出!");
    EXPECT_FALSE(g.AddSeriesValue("close", false, 2.0)); // a full series takes no tick at all
    EXPECT_EQ(g.FindSeries("close")->Values()[19998], 1.0);

    std::vector<double> tooMany(20000, 1.0);
    EXPECT_EQ(g.SetSeriesData("open", tooMany.data(), 20000), nullptr);
    EXPECT_EQ(g.FindSeries("open"), nullptr);
}

// C resolves to close, and high, which is missing here, falls back to close, while v has no
// fallback. YEAR, MONTH and DAY split the yyyymmdd date, and HOUR and MINUTE split the hhmm time,
// so 1010 gives 10 and 10. FROMOPEN counts minutes from 930, so 1500 gives 330. DATETODAY is 0 on
// the second date and counts days from it.
TEST(TGSSeriesStore, AliasesStandInsAndDerivedSeries)
{
    TGS g;
    const std::vector<double> dates = {20120101, 19901219, 20120229, 20261215};
    const std::vector<double> times = {930, 1010, 1500, 2359};
    g.SetSeriesData("date", dates.data(), 4);
    g.SetSeriesData("time", times.data(), 4);
    g.SetSeriesData("close", dates.data(), 4);
    EXPECT_EQ(g.GetSeries("C"), g.FindSeries("close"));
    EXPECT_EQ(g.GetSeries("high"), g.FindSeries("close"));
    EXPECT_EQ(g.GetSeries("v"), nullptr);

    ASSERT_TRUE(g.CompileText("A:=YEAR+0;B:=MONTH+0;D:=DAY+0;W:=WEEK+0;T:=DATETODAY+0;"
                              "HH:=HOUR+0;MM:=MINUTE+0;F:=FROMOPEN+0"));
    EXPECT_EQ(Values(g, "a"), (std::vector<double>{2012, 1990, 2012, 2026}));
    EXPECT_EQ(Values(g, "b"), (std::vector<double>{1, 12, 2, 12}));
    EXPECT_EQ(Values(g, "d"), (std::vector<double>{1, 19, 29, 15}));
    // 2012-01-01 was a Sunday, 1990-12-19 a Wednesday, 2012-02-29 a Wednesday, 2026-12-15 a Tuesday.
    EXPECT_EQ(Values(g, "w"), (std::vector<double>{1, 4, 4, 3}));
    EXPECT_EQ(Values(g, "t"), (std::vector<double>{7683, 0, 7742, 13145}));
    EXPECT_EQ(Values(g, "hh"), (std::vector<double>{9, 10, 15, 23}));
    EXPECT_EQ(Values(g, "mm"), (std::vector<double>{30, 10, 0, 59}));
    EXPECT_EQ(Values(g, "f"), (std::vector<double>{0, 40, 330, 869}));
}

// The sharer reads the owner's bars but keeps its own variables. After the owner's ClearData the
// sharer sees 0 bars and Run returns -1. Refeeding 3 bars resizes x on the next Run. ClearProgram
// removes the sharer's program and variables but not the shared bars.
TEST(TGSSeriesStore, ClearingAndSharing)
{
    TGS owner;
    owner.SetSeriesData("close", kCloses.data(), 6);
    TGS sharer(&owner);
    EXPECT_TRUE(sharer.SharedData);
    ASSERT_TRUE(sharer.CompileText("X:MA(C,2)"));
    EXPECT_EQ(sharer.BarCount(), 6);
    EXPECT_EQ(sharer.FindSeries("x")->Count, 6);
    EXPECT_EQ(owner.FindSeries("x"), nullptr); // variables belong to each engine

    owner.ClearData();
    EXPECT_EQ(sharer.BarCount(), 0);
    EXPECT_EQ(sharer.Run(), -1);
    owner.SetSeriesData("close", kCloses.data(), 3);
    EXPECT_EQ(sharer.Run(), 1);
    EXPECT_EQ(sharer.FindSeries("x")->Count, 3);

    sharer.ClearProgram();
    EXPECT_TRUE(sharer.CodeList.empty());
    EXPECT_EQ(sharer.FindSeries("x"), nullptr);
    EXPECT_EQ(sharer.BarCount(), 3);
}

TEST_F(Evaluator, InputParametersAreConstants)
{
    // INPUT's four arguments fill Min, Max, Default and Value, and N becomes the constant 3. M is
    // therefore a 3-bar mean: (0.191+0.382+0.5)/3 at bar 2. Unused Params entries keep empty
    // names.
    ASSERT_TRUE(g.CompileText("N:=INPUT(1,100,20,3);M:MA(C,N)"));
    EXPECT_EQ(g.ConstList, (std::vector<std::string>{"n=3"}));
    EXPECT_EQ(g.Params[0].Name, "n");
    EXPECT_EQ(g.Params[0].Min, 1);
    EXPECT_EQ(g.Params[0].Max, 100);
    EXPECT_EQ(g.Params[0].Default, 20);
    EXPECT_EQ(g.Params[0].Value, 3);
    EXPECT_TRUE(g.Params[1].Name.empty());
    EXPECT_NEAR(Values(g, "m")[2], (0.191 + 0.382 + 0.5) / 3, 1e-12);
}

TEST_F(Evaluator, Colours)
{
    // RGB(255,128,1) is stored as COLOR with the hex digits in blue, green, red order: 0180FF.
    ASSERT_TRUE(g.CompileText("K:=RGB(255,128,1);X:C,K"));
    EXPECT_EQ(g.ConstList, (std::vector<std::string>{"k=COLOR0180FF"}));
    struct ColourCase
    {
        const char* Text;
        uint32_t Colour;
    };
    // ParseColor returns the same blue-green-red order as a number, so colorred is 0x0000FF. It
    // accepts named colours, COLOR followed by six hex digits, and colour constants such as k.
    // Anything else, including five digits or non-hex letters, gives 0xFFFFFF.
    const ColourCase cases[] = {
        {"colorred", 0x0000FF},    {"COLORLIGHTGRAY", 0xC0C0C0}, {"color00ff80", 0x00FF80},
        {"k", 0x0180FF},           {"unknown", 0xFFFFFF},        {"color12345", 0xFFFFFF},
        {"colorxyzxyz", 0xFFFFFF}, {"colorbrown", 0x000080},     {"colorblue", 0xFF0000},
    };
    for (const ColourCase& c : cases) {
        EXPECT_EQ(g.ParseColor(c.Text), c.Colour) << c.Text;
    }
}

TEST_F(Evaluator, ValueTable)
{
    // The file holds the program, a dashed rule as long as the header, then the header with each
    // series name right-aligned in a 20-character column ending in '|', then numbered rows of
    // six-decimal values. Only the first row is compared, where x = 2*0.191 = 0.382.
    ASSERT_TRUE(g.CompileText("X:=C*2"));
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "kmx_formula_values.txt";
    ASSERT_TRUE(g.SaveValueTable(path.string()));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    std::string header = "序号|" + std::string(15, ' ') + "close|" + std::string(19, ' ') + "x|";
    std::string expected = "X:=C*2\r\n" + std::string(header.size(), '-') + "\r\n" + header + "\r\n" + "1     |" +
                           std::string(12, ' ') + "0.191000|" + std::string(12, ' ') + "0.382000|\r\n";
    EXPECT_EQ(text.str().substr(0, expected.size()), expected);
}

TEST_F(Evaluator, PriceAdjustmentWithoutARightsTableOnlyKeepsTheStyle)
{
    // Without a RightsTable, ApplyQuanStyle returns false but still records the style, and the
    // prices stay raw.
    EXPECT_FALSE(g.ApplyQuanStyle(kmx::qsBack));
    EXPECT_EQ(g.QuanStyle, kmx::qsBack);
    ASSERT_TRUE(g.CompileText("X:C"));
    EXPECT_EQ(Values(g, "close"), kCloses);
}

TEST(TGSQuanStyle, BackAndBeforeAdjustFromTheRawPrices)
{
    TGS g;
    const std::vector<double> dates = {20120101, 20120102, 20120103, 20120104};
    const std::vector<double> prices = {10, 10, 10, 10};
    for (const char* name : {"date", "open", "high", "low", "close"}) {
        g.SetSeriesData(name, name[0] == 'd' ? dates.data() : prices.data(), 4);
    }
    // c = -R1/10 + R2*R4/10 = -1; d = R3/10 + 1 + R4/10 = 2.
    const std::vector<kmx::TRightsRecord> rights = {{1, 20120103, 10, 0, 10, 0}};
    g.RightsTable = &rights;
    ASSERT_TRUE(g.CompileText("X:C"));
    // From the rights date on, back adjustment gives p*d-c = 10*2+1 = 21 and leaves earlier bars
    // raw. Forward adjustment, again from the raw prices, keeps those later bars and turns earlier
    // ones into (p+c)/d = (10-1)/2 = 4.5. The compiled x follows the adjusted close, and qsNone
    // restores the raw prices.
    EXPECT_TRUE(g.ApplyQuanStyle(kmx::qsBack));
    EXPECT_EQ(Values(g, "close"), (std::vector<double>{10, 10, 21, 21}));
    EXPECT_TRUE(g.ApplyQuanStyle(kmx::qsBefore));
    EXPECT_EQ(Values(g, "close"), (std::vector<double>{4.5, 4.5, 10, 10}));
    EXPECT_EQ(Values(g, "x"), (std::vector<double>{4.5, 4.5, 10, 10}));
    EXPECT_TRUE(g.ApplyQuanStyle(kmx::qsNone));
    EXPECT_EQ(Values(g, "high"), prices);
}
