/*
 * Checks the formula compiler of TGS. Each case compiles source text in an engine with no bar data
 * and compares CodeList, which then holds the rewritten statements unevaluated, against the
 * expected list. The parameterised suite covers operator order, temporaries numbered by source
 * line and position, shared call temporaries, names, attributes and literals. Separate tests cover
 * error texts with their line numbers, the 100-statement limit, keeping the previous program after
 * a failed or empty compile, compiling from a file, and the function table.
 */
#include "TGS.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using kmx::TGS;
using Code = std::vector<std::string>;

namespace {

// One parameterised compile case. Name becomes the gtest case name through CaseName and PrintTo,
// Text is the source, and Expected is the list CodeList should hold.
struct CompileCase
{
    const char* Name;
    const char* Text;
    Code Expected;
};

// Compiles into an engine without data, so the statements are left exactly as compiled.
Code Compile(const std::string& text, std::string* errorText = nullptr, std::vector<std::string>* shown = nullptr)
{
    TGS g;
    // The lambda captures the pointer by value, so a null `shown` silently drops every message
    // sent through OnMessage.
    g.OnMessage = [shown](const std::string& m) {
        if (shown) {
            shown->push_back(m);
        }
    };
    // ErrorText is copied whether or not compilation succeeded, so a caller can print it after an
    // unexpected success too.
    const bool ok = g.CompileText(text);
    if (errorText) {
        *errorText = g.ErrorText;
    }
    // A failed compile returns the single marker "<failed>", so failures compare against Code
    // lists like any other result.
    return ok ? g.CodeList : Code{"<failed>"};
}

// gtest prints a failing parameter through this overload, which shows the case by its Name.
void PrintTo(const CompileCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CompileRewriting : public testing::TestWithParam<CompileCase>
{};

TEST_P(CompileRewriting, ProducesTheStatements)
{
    const CompileCase& c = GetParam();
    std::string error;
    // The compiler's error text is streamed into the failure message, so a failed case shows why
    // it failed.
    EXPECT_EQ(Compile(c.Text, &error), c.Expected) << error;
}

// Builds one line of 101 statements, A0:=0; through A100:=100;, one more than the statement limit
// checked below.
std::string HundredAndOne()
{
    std::string line;
    for (int i = 0; i < 101; ++i) {
        line += "A" + std::to_string(i) + ":=" + std::to_string(i) + ";";
    }
    return line;
}

const CompileCase kCases[] = {
    {"SingleCallWithAttributes", "MA5 : ma(close , 5) , colorred ;", {"MA5:MA(CLOSE,5),COLORRED"}},
    {"WorkedExampleOnLineThree",
     "* comment\r\n\r\n# another\r\nX:=(H+L)/2>MA(C,5) and C>O",
     {"@_3_0:=H+L", "@_3_1:=MA(C,5)", "@_3_2:=@_3_0/2", "@_3_3:=@_3_2>@_3_1", "@_3_4:=C>O", "X:=@_3_3&@_3_4"}},
    {"AndOrWords", "X:=A and B or C", {"@_0_0:=B|C", "X:=A&@_0_0"}},
    {"OrBetweenGroups", "(A>B) or (C<D)", {"L_0_0:=A>B", "@_0_1:=C<D", "L_0_0|@_0_1"}},
    {"OrBindsBeforeAnd", "X:=A&B|C", {"@_0_0:=B|C", "X:=A&@_0_0"}},
    {"PowerAfterSum", "X:=A+B^2", {"@_0_0:=A+B", "X:=@_0_0^2"}},
    {"ProductsBeforeSums", "X:=A+B*C-D/2", {"@_0_0:=B*C", "@_0_1:=D/2", "@_0_2:=A+@_0_0", "X:=@_0_2-@_0_1"}},
    {"LessBeforeLessEqual", "X:=A<=B<C", {"@_0_0:=B<C", "X:=A<=@_0_0"}},
    {"LessEqualBeforeGreater", "X:=A>B<=C", {"@_0_0:=B<=C", "X:=A>@_0_0"}},
    {"GreaterBeforeEqual", "X:=A=B>C", {"@_0_0:=B>C", "X:=A=@_0_0"}},
    {"EqualsNameWithoutCall", "X=C", {"X=C"}},
    {"EqualsNameBeforeCall", "x = ma(c,5)", {"X=MA(C,5)"}},
    {"ComparisonsAreNotNames", "X>=C;X<=C", {"X>=C", "X<=C"}},
    {"EqualInsideCallIsNoName", "IF(C=O,1,0)", {"L_0_0:=C=O", "IF(L_0_0,1,0)"}},
    {"SignedArguments", "X:=IF(C>O,-1,1)*-2", {"@_0_0:=C>O", "@_0_1:=IF(@_0_0,-1,1)", "X:=@_0_1*-2"}},
    {"LiteralKeepsCaseAndBlanks", "DRAWTEXT(C>O,H,'Up Move')", {"L_0_0:=C>O", "DRAWTEXT(L_0_0,H,'Up Move')"}},
    {"Utf8NamesAndLiterals", "买入:C>O;DRAWTEXT(买入,L,'买 入')", {"买入:C>O", "DRAWTEXT(买入,L,'买 入')"}},
    {"EmptyStatementEndsTheLine", "A:=1;;B:=2", {"A:=1"}},
    {"SharedCallTemporary", "X:MA(C,5)+MA(C,5)", {"@_0_0:=MA(C,5)", "X:@_0_0+@_0_0"}},
    {"SharedAcrossLines", "A:=MA(C,5)+1\nB:=MA(C,5)*2", {"@_0_0:=MA(C,5)", "A:=@_0_0+1", "B:=@_0_0*2"}},
    {"NestedCalls", "X:=MA(EMA(C,3)+1,5)", {"@_0_0:=EMA(C,3)", "@_0_1:=@_0_0+1", "X:=MA(@_0_1,5)"}},
    {"ReassignedTemporaryIsNotShared",
     "X:=MA(A+B*C,5)+SUM(B*C,2)",
     {"@_0_0:=B*C", "@_0_0:=A+@_0_0", "@_0_2:=MA(@_0_0,5)", "@_0_3:=B*C", "@_0_4:=SUM(@_0_3,2)", "X:=@_0_2+@_0_4"}},
    {"AttributesAfterExpression", "M:C+1,COLORRED,LINETHICK2", {"M:C+1,COLORRED,LINETHICK2"}},
};

// gtest case names allow only letters, digits and underscores, which is why every Name is a single
// identifier.
std::string CaseName(const testing::TestParamInfo<CompileCase>& info)
{
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Formula, CompileRewriting, testing::ValuesIn(kCases), CaseName);

} // namespace

// All 101 statements compile without error, but only the first 100 reach CodeList.
TEST(TGSCompiler, HundredAndOneStatementsCompileTheFirstHundred)
{
    const Code code = Compile(HundredAndOne());
    ASSERT_EQ(code.size(), 100u);
    EXPECT_EQ(code.front(), "A0:=0");
    EXPECT_EQ(code.back(), "A99:=99");
}

TEST(TGSCompiler, ErrorsNameTheLine)
{
    // Shown says whether the error also goes through OnMessage. The empty program and
    // unsupported-function errors are sent there, while bracket and operator mismatches only set
    // ErrorText.
    struct ErrorCase
    {
        const char* Text;
        const char* Error;
        bool Shown;
    };
    const ErrorCase cases[] = {
        {"", "程序长度不能为空!", true},
        {"* one\r\nX:MA(C,5", "第 2 行:括号不配匹", false},
        {"A:=1\nX:=)C(", "第 2 行:括号不配匹", false},
        {"\n\nX:=C+*2", "第 3 行:运算符不配匹!", false},
        {"(A>B)AND(C>D)", "第1行 函数:AND 尚不支持!", true},
        {"X:=FOO(C)", "第1行 函数:FOO 尚不支持!", true},
        {"X:=C(1)+1", "第1行 函数:C 尚不支持!", true},
    };
    for (const ErrorCase& c : cases) {
        std::string error;
        std::vector<std::string> shown;
        EXPECT_EQ(Compile(c.Text, &error, &shown), Code{"<failed>"}) << c.Text;
        EXPECT_EQ(error, c.Error) << c.Text;
        EXPECT_EQ(shown, c.Shown ? std::vector<std::string>{c.Error} : std::vector<std::string>{}) << c.Text;
    }
}

// A comment-only program counts as success yet leaves CodeList unchanged. A failed compile keeps
// both the statements and the source text, and a later success clears ErrorText.
TEST(TGSCompiler, FailedOrEmptyCompileKeepsThePreviousProgram)
{
    TGS g;
    ASSERT_TRUE(g.CompileText("A:=C+1"));
    ASSERT_TRUE(g.CompileText("* only a comment\r\n# and another"));
    EXPECT_EQ(g.CodeList, Code{"A:=C+1"});
    EXPECT_FALSE(g.CompileText("B:=MA(C,5"));
    EXPECT_EQ(g.CodeList, Code{"A:=C+1"});
    EXPECT_EQ(g.GetSourceText(), "A:=C+1");
    EXPECT_TRUE(g.CompileText("A:=C+2"));
    EXPECT_TRUE(g.ErrorText.empty());
}

// CompileFile records FormulaFile, and a later CompileText resets it to empty. A missing file is
// reported only through OnMessage: CompileFile returns false and leaves the earlier ErrorText in
// place.
TEST(TGSCompiler, CompileFileSetsTheFileAndReportsAMissingOne)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kmx_formula_compile_file";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "MACD.WFC").string();
    {
        // The inner scope closes the stream, so the file is complete before CompileFile reads it.
        std::ofstream out(path, std::ios::binary);
        out << "TECHNAME:=MACD;\r\nDIFF:EMA(C,12)-EMA(C,26);\r\n";
    }
    TGS g;
    std::vector<std::string> shown;
    g.OnMessage = [&](const std::string& m) { shown.push_back(m); };
    ASSERT_TRUE(g.CompileFile(path));
    EXPECT_EQ(g.FormulaFile, path);
    EXPECT_EQ(g.SourceLines.size(), 2u);
    EXPECT_TRUE(g.CompileText("X:=C"));
    EXPECT_EQ(g.FormulaFile, "");

    g.ErrorText = "earlier";
    EXPECT_FALSE(g.CompileFile((dir / "missing.WFC").string()));
    EXPECT_EQ(shown, std::vector<std::string>{"公式文件: " + (dir / "missing.WFC").string() + " 不存在!"});
    EXPECT_EQ(g.ErrorText, "earlier");
    std::filesystem::remove_all(dir);
}

// The table holds 113 names, and lookup ignores case. CLOSE is known to Contains but is not
// returned by FindFunction, and an empty name finds nothing. GetNames replaces the vector's
// contents with lower-case names, dropping "stale".
TEST(TGSCompiler, FunctionTable)
{
    TGS g;
    EXPECT_EQ(g.FuncList.Count(), 113);
    EXPECT_TRUE(g.FuncList.FindFunction("MA"));
    EXPECT_TRUE(g.FuncList.FindFunction("ma"));
    EXPECT_FALSE(g.FuncList.FindFunction("close")); // known, but not callable
    EXPECT_TRUE(g.FuncList.Contains("CLOSE"));
    EXPECT_FALSE(g.FuncList.FindFunction(""));
    std::vector<std::string> names{"stale"};
    g.FuncList.GetNames(names);
    ASSERT_EQ(names.size(), 113u);
    EXPECT_EQ(names[3], "indexa");
    EXPECT_EQ(names.back(), "trough");

    std::vector<std::string> shown;
    g.FuncList.OnMessage = [&](const std::string& m) { shown.push_back(m); };
    // Registering a name that differs only in case is reported and refused. The 400 extra names
    // then stop at kMaxNames.
    g.FuncList.AddFunction("Ma", "", nullptr, &g);
    EXPECT_EQ(shown, std::vector<std::string>{"函数表已存在:Ma"});
    EXPECT_TRUE(g.FuncList.FindFunction("ma")); // the first registration stays
    for (int i = 0; i < 400; ++i) {
        g.FuncList.AddFunction("extra" + std::to_string(i), "", nullptr, &g);
    }
    EXPECT_EQ(g.FuncList.Count(), kmx::TFunclist::kMaxNames);
}
