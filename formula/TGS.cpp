// The series store and the evaluator of the formula engine.
#include "TGS.h"

#include "FormulaText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kmx {

using formula::FindLastOutside;
using formula::FindOutside;

namespace {

// Set into ErrorText when a series would hold more than Tbian::kMaxCount values.
const char* const kOverflowText = "数据长度大于 15000 溢出!";

// Default line colours, taken in turn by AddOutputLine for outputs without a colour attribute.
constexpr const char* kLineColors[6] = {"colorwhite", "coloryellow", "colormagenta",
                                        "colorgreen", "colorgray",   "colorblue"};

struct ColorWord
{
    const char* Word;
    uint32_t Value;
};

// Colour words are matched exactly after upper-casing; the values keep red in the low byte and
// blue in the high byte, as COLORRED 0x0000FF and COLORBLUE 0xFF0000 show.
constexpr ColorWord kColorTable[] = {
    {"COLORBLACK", 0x000000},     {"COLORGRAY", 0x808080},      {"COLORBLUE", 0xFF0000},
    {"COLORLIGHTBLUE", 0x800000}, {"COLORGREEN", 0x00FF00},     {"COLORLIGHTGREEN", 0x008000},
    {"COLORCYAN", 0xFFFF00},      {"COLORLIGHTCYAN", 0x808000}, {"COLORRED", 0x0000FF},
    {"COLORLIGHTRED", 0x000080},  {"COLORMAGENTA", 0xFF00FF},   {"COLORLIGHTMAGENTA", 0x800080},
    {"COLORBROWN", 0x000080},     {"COLORYELLOW", 0x00FFFF},    {"COLORLIGHTGRAY", 0xC0C0C0},
    {"COLORWHITE", 0xFFFFFF},
};
constexpr uint32_t kWhite = 0xFFFFFF;

// Operators in the order Run looks for them in an entry.
enum Op
{
    // The first operator found in this order splits the entry. The two-character comparisons come
    // before <, > and = so that >= is not split at its first character, and - comes last, so it
    // splits only entries that contain none of the others.
    opGreaterEq,
    opLessEq,
    opAdd,
    opMul,
    opDiv,
    opLess,
    opGreater,
    opEqual,
    opOr,
    opAnd,
    opSub,
    opCount
};
constexpr std::string_view kOpTexts[opCount] = {">=", "<=", "+", "*", "/", "<", ">", "=", "|", "&", "-"};

// Days since 1970-01-01 of a proleptic Gregorian date; months and days out of range simply carry.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // mp maps March to 0 and February to 11, so the counted year starts in March and the leap day
    // falls at its end.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (m + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

// One decoded line of CodeList: Name is the target, Output marks a single-colon line that is also
// drawn, and Attr holds the text after the top-level comma. Only the fields of its Kind are
// filled: FuncName, Args and Func for calls, and Operator, X and Y for operators.
struct TGS::TCodeEntry
{
    enum Kind
    {
        kSkip,
        kHeader,
        kCall,
        kOperator,
        kTerm
    };
    enum Header
    {
        hTitle,
        hDrawK,
        hName
    };
    Kind EntryKind = kSkip;
    std::string Name;
    bool Output = false;
    std::string Attr;
    std::string Expr;
    int HeaderKind = hTitle;
    std::string FuncName;
    TFuncArgs Args;
    TFuncRef Func;
    int Operator = opAdd;
    std::string X;
    std::string Y;
};

TGS::TGS(TGS* shared)
{
    // A shared engine works on the other engine's series list and on its Finance, IndexData and
    // RightsTable pointers instead of owning copies, so that engine's list must stay alive while
    // this one uses it.
    if (shared) {
        DataList = shared->DataList;
        SharedData = true;
        DynaInfo = shared->DynaInfo;
        Finance = shared->Finance;
        IndexData = shared->IndexData;
        RightsTable = shared->RightsTable;
    } else {
        FOwnData = std::make_unique<TSeriesList>();
        DataList = FOwnData.get();
    }
    // Messages from the function table, such as a repeated registration, reach the same OnMessage
    // sink.
    FuncList.OnMessage = [this](const std::string& text) { ShowMessage(text); };
    RegisterFunctions();
}

TGS::~TGS() = default;

void TGS::ShowMessage(const std::string& text) const
{
    if (OnMessage) {
        OnMessage(text);
    }
}

Tbian* TGS::SetSeriesData(const std::string& name, const double* values, int count)
{
    // A negative count is treated as none.
    count = std::max(count, 0);
    const std::string lower = formula::AsciiLower(name);
    Tbian* series = FindSeries(lower);
    if (!series) {
        // A new series that would be too long is refused outright with nullptr.
        if (count > Tbian::kMaxCount) {
            ErrorText = kOverflowText;
            return nullptr;
        }
        series = DataList->Add(std::make_unique<Tbian>(lower, 0));
        series->Load(values, count);
        return series;
    }
    // Written as a subtraction so that Count + count cannot overflow; an existing series that
    // would pass the limit is returned unchanged with ErrorText set.
    if (count > Tbian::kMaxCount - series->Count) {
        ErrorText = kOverflowText;
        return series;
    }
    if (count > 0) {
        // Appends after the values already there: Count 100 plus 50 new values fills positions
        // 100..149 and leaves Count at 150.
        std::memmove(series->Values() + series->Count, values, sizeof(double) * static_cast<size_t>(count));
    }
    series->Count += count;
    return series;
}

bool TGS::AddSeriesValue(const std::string& name, bool newBar, double value)
{
    const std::string lower = formula::AsciiLower(name);
    Tbian* series = FindSeries(lower);
    if (!series) {
        series = DataList->Add(std::make_unique<Tbian>(lower, 0));
    }
    if (series->Count >= Tbian::kMaxCount) {
        ErrorText = kOverflowText;
        return false;
    }
    // newBar appends; otherwise the last value is replaced, which updates the bar still forming.
    // An empty series appends either way.
    if (newBar || series->Count == 0) {
        series->Values()[series->Count++] = value;
    } else {
        series->Values()[series->Count - 1] = value;
    }
    return true;
}

int TGS::BarCount() const
{
    // The first data series sets the bar count that every evaluation uses; with no data series it
    // is 0 and Run does nothing.
    return DataList->Empty() ? 0 : DataList->At(0)->Count;
}

Tbian* TGS::FindSeries(std::string_view name) const
{
    const std::string lower = formula::AsciiLower(name);
    // Data series are searched before variables, so a variable never hides a data series of the
    // same name.
    if (Tbian* series = DataList->Find(lower)) {
        return series;
    }
    return VarList.Find(lower);
}

namespace {

// Short names of the price and volume series.
std::string_view AliasOf(std::string_view name)
{
    if (name == "h") {
        return "high";
    }
    if (name == "l") {
        return "low";
    }
    if (name == "o") {
        return "open";
    }
    if (name == "c") {
        return "close";
    }
    if (name == "v") {
        return "vol";
    }
    return name;
}

} // namespace

Tbian* TGS::GetSeries(std::string_view name)
{
    const std::string lower = formula::AsciiLower(name);
    // Lookup order: the name itself, then its long form, then close in place of a missing high,
    // low or open, then a series derived from date or time.
    if (Tbian* series = FindSeries(lower)) {
        return series;
    }
    const std::string_view full = AliasOf(lower);
    if (full != lower) {
        if (Tbian* series = FindSeries(full)) {
            return series;
        }
    }
    // Example: h, with neither a high series nor a series named h, resolves to close.
    if (full == "high" || full == "low" || full == "open") {
        return FindSeries("close");
    }
    return MakeDerived(lower);
}

Tbian* TGS::MakeDerived(std::string_view name)
{
    enum Part
    {
        pDateToDay,
        pYear,
        pMonth,
        pDay,
        pWeek,
        pHour,
        pMinute,
        pFromOpen
    };
    Part part;
    if (name == "datetoday") {
        part = pDateToDay;
    } else if (name == "year") {
        part = pYear;
    } else if (name == "month") {
        part = pMonth;
    } else if (name == "day") {
        part = pDay;
    } else if (name == "week") {
        part = pWeek;
    } else if (name == "hour") {
        part = pHour;
    } else if (name == "minute") {
        part = pMinute;
    } else if (name == "fromopen") {
        part = pFromOpen;
    } else {
        return nullptr;
    }
    // hour, minute and fromopen read the time series as hhmm; the others read the date series as
    // YYYYMMDD.
    const Tbian* source = FindSeries(part >= pHour ? "time" : "date");
    if (!source) {
        return nullptr;
    }
    // Stored in VarList under its name, so FindSeries returns it from then on and it is not
    // recomputed until the variables are cleared.
    Tbian* out = VarList.Add(std::make_unique<Tbian>(std::string(name), source->Count));
    const int64_t base = DaysFromCivil(1990, 12, 19);
    const double* in = source->Values();
    double* values = out->Values();
    for (int i = 0; i < source->Count; ++i) {
        // Fractions are dropped before the digits are split: 930 gives hour 9 and minute 30.
        const int64_t v = formula::TruncToInt(in[i]);
        const int64_t y = v / 10000;
        const int64_t m = (v / 100) % 100;
        const int64_t d = v % 100;
        double result = 0;
        switch (part) {
        case pDateToDay:
            result = static_cast<double>(DaysFromCivil(y, m, d) - base);
            break;
        case pYear:
            result = static_cast<double>(y);
            break;
        case pMonth:
            result = static_cast<double>(m);
            break;
        case pDay:
            result = static_cast<double>(d);
            break;
        case pWeek: {
            // 1970-01-01 was a Thursday; 1 is Sunday.
            const int64_t days = DaysFromCivil(y, m, d);
            // Taking the remainder twice keeps days before 1970 in 0..6.
            result = static_cast<double>(((days + 4) % 7 + 7) % 7 + 1);
            break;
        }
        case pHour:
            result = static_cast<double>(v / 100);
            break;
        case pMinute:
            result = static_cast<double>(v % 100);
            break;
        case pFromOpen:
            // Minutes past 570, which is 9 * 60 + 30: time 1000 gives 600 - 570 = 30, and time 930
            // gives 0.
            result = static_cast<double>((v / 100) * 60 + v % 100 - 570);
            break;
        }
        values[i] = result;
    }
    return out;
}

const std::string* TGS::FindConst(std::string_view name) const
{
    for (const std::string& line : ConstList) {
        // Requiring = right after the name keeps ma from matching ma1=5. The first matching line
        // wins, and names are compared as stored, so the caller passes lower case.
        if (line.size() > name.size() && line[name.size()] == '=' && line.compare(0, name.size(), name) == 0) {
            return &line;
        }
    }
    return nullptr;
}

void TGS::AddConst(const std::string& name, const std::string& value)
{
    ConstList.push_back(name + "=" + value);
}

// Finds a scalar for a term, trying in order the finance fields, the index values, the first value
// of a series, a named constant, and finally the term read as a number literal.
bool TGS::GetValue(std::string_view term, double& value)
{
    value = 0;
    const std::string lower = formula::AsciiLower(term);
    if (Finance) {
        if (lower == "capital" && Finance->size() > 7) {
            // Finance values are scaled down by 100: 12345 gives 123.45.
            value = (*Finance)[7] / 100.0;
            return true;
        }
        if (lower == "totalcapital" && Finance->size() > 1) {
            value = (*Finance)[1] / 100.0;
            return true;
        }
    }
    if (IndexData) {
        // A series named advance or decline takes precedence over the index data.
        if ((lower == "advance" || lower == "decline") && !FindSeries(lower)) {
            value = (*IndexData)[lower == "advance" ? 1 : 2];
            return true;
        }
        if (lower.compare(0, 5, "index") == 0) {
            static const char* const kIndexNames[] = {"indexa", "indexadv", "indexdec", "indexc",
                                                      "indexh", "indexl",   "indexo",   "indexv"};
            for (int k = 0; k < 8; ++k) {
                // kIndexNames[k] reads IndexData[k]; a zero value falls through to the lookups
                // below.
                if (lower == kIndexNames[k] && (*IndexData)[static_cast<size_t>(k)] != 0) {
                    value = (*IndexData)[static_cast<size_t>(k)];
                    return true;
                }
            }
        }
    }
    // A series gives its value at index 0; GetSeries may create a derived date or time series here
    // as a side effect.
    if (const Tbian* series = GetSeries(lower)) {
        value = series->Values()[0];
        return true;
    }
    std::string_view text = lower;
    if (const std::string* line = FindConst(lower)) {
        // A constant line is read from after its name=, so ParseNumber sees only the stored value.
        text = std::string_view(*line).substr(lower.size() + 1);
    }
    return formula::ParseNumber(text, value);
}

Tbian* TGS::GetOrCreateVar(std::string_view name, int count)
{
    // The count is clamped to the series capacity.
    count = std::clamp(count, 0, Tbian::kCapacity);
    const std::string lower = formula::AsciiLower(name);
    // Writing never goes through the stand-ins: a statement named H writes the high series (or
    // a variable h), never the close series standing in for a missing high.
    Tbian* series = FindSeries(lower);
    if (!series) {
        const std::string_view full = AliasOf(lower);
        if (full != lower) {
            series = FindSeries(full);
        }
    }
    if (series) {
        // Reusing a series only sets Count; values beyond what the caller writes stay as they
        // were.
        series->Count = count;
        return series;
    }
    return VarList.Add(std::make_unique<Tbian>(lower, count));
}

bool TGS::ResolveOperand(std::string_view term, TOperand& operand)
{
    // A reset operand has no Series, which ApplyBinary treats as a scalar.
    operand = TOperand{};
    if (const Tbian* series = GetSeries(term)) {
        operand.Series = series->Values();
        operand.Count = series->Count;
        return true;
    }
    return GetValue(term, operand.Value);
}

// Drops the program and everything derived from it but keeps the data series; clearing
// FDecodedTexts makes the next Run decode again.
void TGS::ClearProgram()
{
    OutList.clear();
    VarList.Clear();
    ConstList.clear();
    SourceLines.clear();
    CodeList.clear();
    FormulaFile.clear();
    TechName.clear();
    TechTitle.clear();
    for (std::string& title : TitleTexts) {
        title.clear();
    }
    DrawK = -1;
    FDecoded.clear();
    FDecodedTexts.clear();
}

// Drops the data and all results but keeps the program and its decoded form.
void TGS::ClearData()
{
    DataList->Clear();
    VarList.Clear();
    OutList.clear();
    DrawK = -1;
    TechName.clear();
    TechTitle.clear();
    for (std::string& title : TitleTexts) {
        title.clear();
    }
}

double* TGS::WorkDoubles(int slot, int count)
{
    std::vector<double>& work = FWorkDoubles[static_cast<size_t>(slot)];
    // Each slot keeps one buffer that only grows, to count + 1 values; a larger request for the
    // same slot may move it, so an earlier pointer must not be used after that.
    if (work.size() < static_cast<size_t>(count) + 1) {
        work.resize(static_cast<size_t>(count) + 1);
    }
    return work.data();
}

int* TGS::WorkInts(int slot, int count)
{
    std::vector<int>& work = FWorkInts[static_cast<size_t>(slot)];
    if (work.size() < static_cast<size_t>(count) + 1) {
        work.resize(static_cast<size_t>(count) + 1);
    }
    return work.data();
}

void TGS::DecodeProgram()
{
    FDecoded.clear();
    FDecoded.resize(CodeList.size());
    // Kept so that Run can tell, by comparing texts, whether CodeList changed since this decode.
    FDecodedTexts = CodeList;
    for (size_t i = 0; i < CodeList.size(); ++i) {
        TCodeEntry& e = FDecoded[i];
        // Trimmed and lower-cased outside quotes, so names compare in lower case while text
        // literals keep their case.
        const std::string t = formula::LowerOutsideQuotes(formula::Trim(CodeList[i]));
        if (t.empty() || t[0] == '#' || t[0] == '*' || t[0] == '{') {
            e.EntryKind = TCodeEntry::kSkip;
            continue;
        }
        // Assignment marks are tried in the order :=, then :, then =.
        size_t pos = FindOutside(t, ":=");
        size_t length = 2;
        if (pos == std::string::npos) {
            pos = FindOutside(t, ':');
            length = 1;
        }
        if (pos == std::string::npos) {
            pos = FindOutside(t, '=');
            length = 1;
            // An = after < or > belongs to a comparison, not an assignment.
            if (pos != std::string::npos && pos > 0 && (t[pos - 1] == '<' || t[pos - 1] == '>')) {
                pos = std::string::npos;
            }
            // == is taken as one two-character mark.
            if (pos != std::string::npos && pos + 1 < t.size() && t[pos + 1] == '=') {
                length = 2;
            }
        }
        std::string expr = t;
        if (pos != std::string::npos) {
            e.Name = t.substr(0, pos);
            // Only a single colon marks an output, while := assigns without drawing. Example:
            // ma1:close,colorred gives Name ma1, Output true, Expr close and Attr colorred.
            e.Output = t[pos] == ':' && length == 1;
            expr = t.substr(pos + length);
        }
        const size_t lastClose = FindLastOutside(expr, ')');
        // The attribute comma is searched for after the last closing parenthesis, so commas
        // between a call's arguments stay in the expression: m:ma(close,5),colorred keeps
        // ma(close,5).
        const size_t comma = FindOutside(expr, ',', lastClose == std::string::npos ? 0 : lastClose + 1);
        if (comma != std::string::npos) {
            e.Attr = expr.substr(comma + 1);
            expr.erase(comma);
        }
        e.Expr = expr;
        if (e.Name == "techtitle" || e.Name == "drawk" || e.Name == "techname") {
            e.EntryKind = TCodeEntry::kHeader;
            e.HeaderKind = e.Name == "techtitle" ? TCodeEntry::hTitle
                           : e.Name == "drawk"   ? TCodeEntry::hDrawK
                                                 : TCodeEntry::hName;
            continue;
        }
        const size_t open = FindOutside(expr, '(');
        const size_t close = FindOutside(expr, ')');
        // A ( before any ) makes a call, and its arguments end at the first ) found.
        if (open != std::string::npos && (close == std::string::npos || open < close)) {
            e.EntryKind = TCodeEntry::kCall;
            e.FuncName = expr.substr(0, open);
            const size_t end = close == std::string::npos ? expr.size() : close;
            const std::string inner = expr.substr(open + 1, end - open - 1);
            size_t start = 0;
            // At most kMaxCallArgs arguments are taken; slots after the last one stay empty, and
            // text after the twentieth argument is dropped.
            for (int k = 0; k < kMaxCallArgs; ++k) {
                const size_t next = FindOutside(inner, ',', start);
                e.Args[static_cast<size_t>(k)] =
                    inner.substr(start, next == std::string::npos ? std::string::npos : next - start);
                if (next == std::string::npos) {
                    break;
                }
                start = next + 1;
            }
            // The handler is resolved here, so a function registered after decoding is seen only
            // once the program is decoded again.
            e.Func = FuncList.FindFunction(e.FuncName);
            continue;
        }
        // Operators are looked for only in entries without parentheses.
        if (open == std::string::npos && close == std::string::npos) {
            for (int op = 0; op < opCount; ++op) {
                size_t at = FindOutside(expr, kOpTexts[op]);
                // A "-" at the start or after another operator is the sign of a number.
                while (op == opSub && at != std::string::npos &&
                       (at == 0 || std::string_view("&*+-/<=>^|").find(expr[at - 1]) != std::string_view::npos)) {
                    at = FindOutside(expr, kOpTexts[op], at + 1);
                }
                if (at != std::string::npos) {
                    e.EntryKind = TCodeEntry::kOperator;
                    e.Operator = op;
                    // Example: -5-a skips the sign at 0 and splits at the second -, giving X -5
                    // and Y a.
                    e.X = expr.substr(0, at);
                    e.Y = expr.substr(at + kOpTexts[op].size());
                    break;
                }
            }
            if (e.EntryKind == TCodeEntry::kOperator) {
                continue;
            }
        }
        // Anything else is a single term: a name, a constant or a number.
        e.EntryKind = TCodeEntry::kTerm;
    }
}

void TGS::AddOutputLine(const std::string& name, const std::string& attr)
{
    std::string attributes = attr;
    // Attributes without color get the next of the six default colours; with no attributes, the
    // first output becomes syline=ma1::colorwhite, with a trailing comma.
    if (attributes.find("color") == std::string::npos) {
        attributes = std::string(kLineColors[FColorIndex]) + "," + attributes;
        FColorIndex = (FColorIndex + 1) % 6;
    }
    OutList.push_back("syline=" + name + "::" + attributes);
}

// Returns -1 when there is no program, no bars or too deep a nesting; otherwise the index of the
// entry that failed, or the number of entries when all of them ran.
int TGS::Run()
{
    if (CodeList.empty() || BarCount() == 0) {
        return -1;
    }
    // Price adjustment runs the program itself once; deeper nesting never happens.
    if (FRunDepth > 1) {
        return -1;
    }
    // Restores the depth on every return path, including early failures.
    struct DepthGuard
    {
        int& Depth;
        explicit DepthGuard(int& depth) : Depth(depth) { ++Depth; }
        ~DepthGuard() { --Depth; }
    } guard(FRunDepth);

    // Decodes again only when the program text changed.
    if (FDecodedTexts != CodeList) {
        DecodeProgram();
    }
    // Adjusting first means its own run's outputs are replaced, not doubled, by this run.
    if (QuanStyle != qsNone && !Intraday && !FindSeries("q_close")) {
        ApplyQuanStyle(QuanStyle);
    }
    // Outputs, constants and colours are rebuilt on each run, so a second run repeats the same
    // colour sequence.
    OutList.clear();
    ConstList.clear();
    for (Param& param : Params) {
        param.Name.clear();
    }
    FColorIndex = 0;

    for (size_t i = 0; i < FDecoded.size(); ++i) {
        TCodeEntry& e = FDecoded[i];
        if (e.EntryKind == TCodeEntry::kSkip) {
            continue;
        }
        if (e.EntryKind == TCodeEntry::kHeader) {
            if (e.HeaderKind == TCodeEntry::hTitle) {
                TechTitle = e.Expr;
            } else if (e.HeaderKind == TCodeEntry::hDrawK) {
                // Only the exact text true turns the candles on and any other value gives 0;
                // without a drawk header DrawK keeps its earlier value.
                DrawK = e.Expr == "true" ? 1 : 0;
            } else {
                TechName = e.Expr;
            }
            continue;
        }
        if (e.Output) {
            AddOutputLine(e.Name, e.Attr);
        }
        if ((e.EntryKind == TCodeEntry::kCall || e.EntryKind == TCodeEntry::kOperator) && e.Name.empty()) {
            // The result keeps this name in later runs.
            e.Name = "@tt_" + std::to_string(i);
            // CodeList gets the same name in upper case, which decodes back to @tt_i, and
            // FDecodedTexts is updated with it so that the change does not trigger a new decode.
            // Example: entry 3, ma(c,5), becomes @TT_3:=ma(c,5).
            CodeList[i] = "@TT_" + std::to_string(i) + ":=" + CodeList[i];
            FDecodedTexts[i] = CodeList[i];
        }
        if (e.EntryKind == TCodeEntry::kCall) {
            // A call with no handler, or whose handler fails, stops the run at this entry without
            // a message here; the handler sets ErrorText where it has a text.
            if (!e.Func || !e.Func.Handler(*e.Func.Engine, e.Name, e.FuncName, e.Args)) {
                return static_cast<int>(i);
            }
            continue;
        }
        if (e.EntryKind == TCodeEntry::kOperator) {
            if (!EvalOperator(e.Name, e.X, e.Y, e.Operator)) {
                // The message counts lines from 1.
                ShowMessage(StockName + ":" + FormulaFile + "\r\n" + "第" + std::to_string(i + 1) +
                            "行发现错误:" + CodeList[i]);
                return static_cast<int>(i);
            }
            continue;
        }
        double value = 0;
        // An unnamed term is only drawn, and only when it resolves to a value.
        if (e.Name.empty()) {
            if (GetValue(e.Expr, value)) {
                AddOutputLine(e.Expr, e.Attr);
            }
            continue;
        }
        // A series term is copied into the named variable, which takes the source's count.
        if (const Tbian* source = GetSeries(e.Expr)) {
            Tbian* target = GetOrCreateVar(e.Name, source->Count);
            // The copy is skipped when the name resolves to the source itself.
            if (target != source) {
                std::memcpy(target->Values(), source->Values(), sizeof(double) * static_cast<size_t>(source->Count));
            }
        } else if (GetValue(e.Expr, value)) {
            // A named constant holds a number, also when it was given by another name.
            AddConst(e.Name, formula::IsNumberText(e.Expr) ? e.Expr : formula::FormatNumber(value));
        }
    }
    return static_cast<int>(CodeList.size());
}

namespace {

template <class F>
void ApplyBinary(double* r, const TOperand& x, const TOperand& y, int n, F f)
{
    // The branches cover series with series, series with scalar in either order, and two scalars,
    // whose single result fills all n bars.
    if (x.Series && y.Series) {
        const double* a = x.Series;
        const double* b = y.Series;
        for (int i = 0; i < n; ++i) {
            r[i] = f(a[i], b[i]);
        }
    } else if (x.Series) {
        const double* a = x.Series;
        const double b = y.Value;
        for (int i = 0; i < n; ++i) {
            r[i] = f(a[i], b);
        }
    } else if (y.Series) {
        const double a = x.Value;
        const double* b = y.Series;
        for (int i = 0; i < n; ++i) {
            r[i] = f(a, b[i]);
        }
    } else {
        const double v = f(x.Value, y.Value);
        std::fill(r, r + n, v);
    }
}

} // namespace

bool TGS::EvalOperator(const std::string& name, const std::string& x, const std::string& y, int op)
{
    TOperand a;
    TOperand b;
    if (!ResolveOperand(x, a) || !ResolveOperand(y, b)) {
        return false;
    }
    // The result has one value per bar, whatever the operands' own counts.
    const int n = BarCount();
    Tbian* out = GetOrCreateVar(name, n);
    double* r = out->Values();
    // Each bar reads its operands before writing, so a result that is also an operand is safe.
    switch (op) {
    case opAdd:
        ApplyBinary(r, a, b, n, [](double p, double q) { return p + q; });
        break;
    case opSub:
        ApplyBinary(r, a, b, n, [](double p, double q) { return p - q; });
        break;
    case opMul:
        ApplyBinary(r, a, b, n, [](double p, double q) { return p * q; });
        break;
    case opDiv:
        // Division by zero yields 0 for that bar.
        ApplyBinary(r, a, b, n, [](double p, double q) { return q == 0 ? 0.0 : p / q; });
        break;
    case opGreater:
        ApplyBinary(r, a, b, n, [](double p, double q) { return p > q ? 1.0 : 0.0; });
        break;
    case opGreaterEq:
        ApplyBinary(r, a, b, n, [](double p, double q) { return p >= q ? 1.0 : 0.0; });
        break;
    case opLess:
        ApplyBinary(r, a, b, n, [](double p, double q) { return p < q ? 1.0 : 0.0; });
        break;
    case opLessEq:
        ApplyBinary(r, a, b, n, [](double p, double q) { return p <= q ? 1.0 : 0.0; });
        break;
    case opEqual:
        ApplyBinary(r, a, b, n, [](double p, double q) { return p == q ? 1.0 : 0.0; });
        break;
    case opAnd:
        ApplyBinary(r, a, b, n, [](double p, double q) {
            // & and | work bitwise on the truncated values: 3 & 5 gives 1, and 1 & 2 gives 0
            // although both are non-zero.
            return static_cast<double>(formula::TruncToInt64(p) & formula::TruncToInt64(q));
        });
        break;
    case opOr:
        ApplyBinary(r, a, b, n, [](double p, double q) {
            return static_cast<double>(formula::TruncToInt64(p) | formula::TruncToInt64(q));
        });
        break;
    default:
        return false;
    }
    return true;
}

uint32_t TGS::ParseColor(std::string_view text) const
{
    std::string upper = formula::AsciiUpper(text);
    // Text without COLOR is taken as a constant name whose value holds the colour text; an unknown
    // name gives white.
    if (upper.find("COLOR") == std::string::npos) {
        const std::string* line = FindConst(formula::AsciiLower(text));
        if (!line) {
            return kWhite;
        }
        upper = formula::AsciiUpper(std::string_view(*line).substr(text.size() + 1));
    }
    for (const ColorWord& word : kColorTable) {
        if (upper == word.Word) {
            return word.Value;
        }
    }
    // COLOR followed by six hex digits is read as written, so COLOR00FF00 gives 0x00FF00; any
    // other digit gives white.
    if (upper.size() == 11 && upper.compare(0, 5, "COLOR") == 0) {
        uint32_t value = 0;
        for (size_t i = 5; i < 11; ++i) {
            const char ch = upper[i];
            uint32_t digit;
            if (ch >= '0' && ch <= '9') {
                digit = static_cast<uint32_t>(ch - '0');
            } else if (ch >= 'A' && ch <= 'F') {
                digit = static_cast<uint32_t>(ch - 'A' + 10);
            } else {
                return kWhite;
            }
            value = value * 16 + digit;
        }
        return value;
    }
    return kWhite;
}

bool TGS::SaveValueTable(const std::string& fileName, std::string* errorText)
{
    // Binary mode writes the CR LF line ends unchanged, and an existing file is truncated.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    // The same message covers a failed open and a failed write, and it is filled in only when
    // errorText is not null.
    if (!out || !WriteValueTable(out)) {
        if (errorText) {
            *errorText = "cannot write " + fileName;
        }
        return false;
    }
    return true;
}

bool TGS::WriteValueTable(std::ostream& out) const
{
    if (!out) {
        return false;
    }
    // The program text comes first, then a dashed rule as wide as the header, the header, and one
    // row per bar.
    for (const std::string& entry : CodeList) {
        out << entry << "\r\n";
    }
    std::vector<const Tbian*> columns;
    char cell[512];
    std::snprintf(cell, sizeof(cell), "%-6s|", "序号");
    std::string header = cell;
    // The columns list the data series before the variables, each in list order.
    for (int k = 0; k < DataList->Size(); ++k) {
        columns.push_back(DataList->At(k));
    }
    for (int k = 0; k < VarList.Size(); ++k) {
        columns.push_back(VarList.At(k));
    }
    for (const Tbian* series : columns) {
        std::snprintf(cell, sizeof(cell), "%20s|", series->Name.c_str());
        header += cell;
    }
    out << std::string(header.size(), '-') << "\r\n" << header << "\r\n";
    const int n = BarCount();
    for (int i = 0; i < n; ++i) {
        // Rows are numbered from 1, and each cell shows six decimals right-aligned in 20
        // characters.
        std::snprintf(cell, sizeof(cell), "%-6d|", i + 1);
        std::string row = cell;
        for (const Tbian* series : columns) {
            const std::string value = formula::FormatFixed(series->Values()[i], 6);
            std::snprintf(cell, sizeof(cell), "%20s|", value.c_str());
            row += cell;
        }
        out << row << "\r\n";
    }
    out.flush();
    return static_cast<bool>(out);
}

bool TGS::ApplyQuanStyle(TQuanStyle style)
{
    // Without a rights table, or without the date series or any of the four price series, only the
    // style is recorded and false is returned.
    if (!RightsTable) {
        QuanStyle = style;
        return false;
    }
    static const char* const kPrices[] = {"high", "low", "close", "open"};
    Tbian* date = FindSeries("date");
    Tbian* prices[4];
    for (int k = 0; k < 4; ++k) {
        prices[k] = FindSeries(kPrices[k]);
    }
    if (!date || !prices[0] || !prices[1] || !prices[2] || !prices[3]) {
        QuanStyle = style;
        return false;
    }
    // The first call saves each price series as q_ plus its name; later calls restore from that
    // copy first, so adjustments start from the original prices and never compound.
    for (int k = 0; k < 4; ++k) {
        const std::string savedName = std::string("q_") + kPrices[k];
        if (Tbian* saved = FindSeries(savedName)) {
            prices[k]->Count = saved->Count;
            std::memcpy(prices[k]->Values(), saved->Values(), sizeof(double) * static_cast<size_t>(saved->Count));
        } else {
            Tbian* copy = VarList.Add(std::make_unique<Tbian>(savedName, prices[k]->Count));
            std::memcpy(copy->Values(), prices[k]->Values(), sizeof(double) * static_cast<size_t>(prices[k]->Count));
        }
    }
    bool result = false;
    // qsNone only restores the originals and runs again.
    if (style == qsNone) {
        Run();
        result = true;
    } else {
        const std::vector<TRightsRecord>& table = *RightsTable;
        // At most 41 records are read.
        const int records = static_cast<int>(std::min<size_t>(table.size(), 41));
        bool applied = false;
        auto adjust = [&](const TRightsRecord& rec, bool before) {
            const int j = date->FindIndex(static_cast<double>(rec.Date));
            // Skipped when FindIndex gives 0 or less, since no bar lies before index 0.
            if (j <= 0) {
                return;
            }
            // Example: R1, R2 and R4 at 0 and R3 at 10 give c = 0 and d = 2, so earlier prices are
            // halved when adjusting before and later ones doubled when adjusting after.
            const float c = -rec.R1 / 10.0f + rec.R2 * rec.R4 / 10.0f;
            const float d = rec.R3 / 10.0f + 1.0f + rec.R4 / 10.0f;
            for (Tbian* series : prices) {
                double* v = series->Values();
                if (before) {
                    for (int i = 0; i < j && i < series->Count; ++i) {
                        // The arithmetic runs in float, and the result is stored rounded to float
                        // precision.
                        v[i] = d == 0 ? v[i] : static_cast<float>((static_cast<float>(v[i]) + c) / d);
                    }
                } else {
                    for (int i = j; i < series->Count; ++i) {
                        v[i] = static_cast<float>(static_cast<float>(v[i]) * d - c);
                    }
                }
            }
            applied = true;
        };
        if (style == qsBefore) {
            // Adjusting before walks the records from last to first and applies only those with
            // Flag 1; adjusting after walks forward and stops at the first Flag of 0.
            for (int k = records - 1; k >= 0; --k) {
                if (table[static_cast<size_t>(k)].Flag == 1) {
                    adjust(table[static_cast<size_t>(k)], true);
                }
            }
        } else {
            for (int k = 0; k < records && table[static_cast<size_t>(k)].Flag != 0; ++k) {
                adjust(table[static_cast<size_t>(k)], false);
            }
        }
        // The program runs again only when some record moved prices, and only then does the result
        // become true.
        if (applied) {
            Run();
            result = true;
        }
    }
    QuanStyle = style;
    return result;
}

} // namespace kmx
