#pragma once

#include "TFunclist.h"
#include "Tbian.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kmx {

// Price adjustment for rights issues and dividends.
enum TQuanStyle
{
    qsNone,
    qsBack,
    qsBefore
};

// One INPUT parameter: its name and the four INPUT arguments in order.
struct Param
{
    std::string Name;
    int Min = 0;
    int Max = 0;
    int Default = 0;
    int Value = 0;
};

// One rights record of the host: flag (1 = in use), date YYYYMMDD and four factors.
struct TRightsRecord
{
    uint8_t Flag = 0;
    int32_t Date = 0;
    float R1 = 0;
    float R2 = 0;
    float R3 = 0;
    float R4 = 0;
};

// A resolved operand: a series read bar by bar, or one constant for all bars.
struct TOperand
{
    const double* Series = nullptr;
    int Count = 0;
    double Value = 0;
    double At(int i) const { return Series ? Series[i] : Value; }
};

// The formula engine: one indicator program, compiled from its text into a flat list of
// single-operation statements (CodeList), and the named series it runs over. Run recomputes every
// statement over all bars; the outputs for drawing are left in OutList. The engine is plain C++ and
// never touches a screen: what it would show in a message box goes to OnMessage.
class TGS
{
public:
    static constexpr int kParamSlots = 51;
    // Marks a missing value in a series.
    static constexpr double kMissing = -10000000.0;

    // A new engine. With shared given, the engine reads shared's input series (and its host tables)
    // and never frees them; shared must outlive it. Otherwise it owns an empty list of its own.
    explicit TGS(TGS* shared = nullptr);
    ~TGS();
    TGS(const TGS&) = delete;
    TGS& operator=(const TGS&) = delete;

    // Texts the engine shows to the user (the host connects a message box). Skipped when empty.
    std::function<void(const std::string&)> OnMessage;

    // --- Program ---
    std::vector<std::string> SourceLines;
    std::vector<std::string> CodeList;
    std::string ErrorText;
    std::string FormulaFile;
    TFunclist FuncList;

    // Compiles a whole program (UTF-8, lines ended by CR LF or LF). On success with at least one
    // statement the previous program is replaced and run once; the result is the compiler's verdict.
    // A failed compile changes only ErrorText.
    bool CompileText(const std::string& text);
    // As CompileText with a file's lines; a missing file is reported through OnMessage.
    bool CompileFile(const std::string& fileName);
    // SourceLines joined by CR LF.
    std::string GetSourceText() const;

    // --- Series store ---
    TSeriesList* DataList = nullptr;
    bool SharedData = false;
    TSeriesList VarList;
    std::vector<std::string> ConstList; // "name=value" lines of the current run
    std::vector<std::string> OutList;   // output entries for drawing
    std::array<Param, kParamSlots> Params;
    int StartBar = 0;
    double PrevClose = kMissing;
    const std::vector<float>* DynaInfo = nullptr;
    const std::vector<float>* Finance = nullptr;
    const std::array<float, 8>* IndexData = nullptr; // A, ADV, DEC, C, H, L, O, V
    const std::vector<TRightsRecord>* RightsTable = nullptr;
    TQuanStyle QuanStyle = qsNone;
    bool Intraday = false;
    std::string TechName;
    std::string TechTitle;
    int DrawK = -1;
    std::string StockName;
    // The three title strings that drawing builds; emptied with the program.
    std::array<std::string, 3> TitleTexts;

    // Hands in a whole series (name lower-cased); an existing series gets the values appended.
    // A series that would exceed Tbian::kMaxCount values is left unchanged and ErrorText tells so;
    // a new series refused that way is not created and the result is null.
    Tbian* SetSeriesData(const std::string& name, const double* values, int count);
    // The live-tick path: appends Value when newBar or the series is empty, else replaces the last value.
    bool AddSeriesValue(const std::string& name, bool newBar, double value);
    // Count of the first input series, 0 without one.
    int BarCount() const;
    // Lookup by name (any case) among the input series, then the variables.
    Tbian* FindSeries(std::string_view name) const;
    // FindSeries with the aliases (h, l, o, c, v), close standing in for a missing high, low or open,
    // and the series derived from date and time (made as variables when first asked for).
    Tbian* GetSeries(std::string_view name);
    // Resolves a term to one number: host values, a series' first value, a named constant or a
    // decimal literal. False (value 0) when it resolves to none of these.
    bool GetValue(std::string_view term, double& value);
    // The variable (or input series) of that name with its count set, values untouched; a new
    // zero-filled variable when there is none.
    Tbian* GetOrCreateVar(std::string_view name, int count);
    // A series name is read bar by bar, otherwise a term that GetValue resolves is a constant.
    bool ResolveOperand(std::string_view term, TOperand& operand);
    // Adds "name=value" to ConstList.
    void AddConst(const std::string& name, const std::string& value);
    // The ConstList value of a name (lower case), null when absent; the first line of a name counts.
    const std::string* FindConst(std::string_view name) const;

    // Discards the program, its variables and outputs (the input series stay).
    void ClearProgram();
    // Discards the input series (the shared list too in a sharing engine), the variables and outputs.
    void ClearData();

    // Executes CodeList over all bars. Returns -1 without statements or bars, the index of the
    // failing entry when one fails, otherwise the number of entries.
    int Run();

    // The raw-data file: the source text, every input series and PrevClose, little-endian, after
    // the magic "MOXRIVANT". The text is stored as the engine holds it (UTF-8). False without
    // writing when there is no input series, a series name exceeds kMaxDumpName bytes or the file
    // cannot be written.
    bool SaveCompiled(const std::string& fileName, std::string* errorText = nullptr) const;
    // Reads a raw-data file: the series replace the input series (ClearData), PrevClose is taken
    // when the file holds it, and the stored text is compiled and run. A file that cannot be read,
    // has another magic, or whose stated lengths exceed what it holds or the engine's limits is
    // refused (false) with the engine unchanged. The compile's verdict is left in ErrorText; the
    // result reports only the data.
    bool LoadCompiled(const std::string& fileName, std::string* errorText = nullptr);
    // LoadCompiled over the bytes of a file.
    bool LoadCompiledData(std::string_view data, std::string* errorText = nullptr);
    static constexpr int kMaxDumpName = 2000;

    // Writes the statements and every series value as a text table.
    bool SaveValueTable(const std::string& fileName, std::string* errorText = nullptr);
    // The same table written to a stream (standard output for the command-line tool).
    bool WriteValueTable(std::ostream& out) const;
    // Adjusts the prices by RightsTable; false without a table (only QuanStyle changes then).
    bool ApplyQuanStyle(TQuanStyle style);

    // A colour word, "COLOR" + BBGGRR or an RGB-defined name as a Windows colour 0x00BBGGRR;
    // white for anything else.
    uint32_t ParseColor(std::string_view text) const;

    // Shows a text through OnMessage.
    void ShowMessage(const std::string& text) const;

    // Scratch space for the built-in functions, valid until the next call with the same slot.
    double* WorkDoubles(int slot, int count);
    int* WorkInts(int slot, int count);

    // The statements as decoded for Run, rebuilt whenever CodeList changes.
    struct TCodeEntry;

private:
    struct TCompileState;

    bool CompileLines(const std::vector<std::string>& lines);
    bool CompileStatement(TCompileState& state, const std::string& statement, int line);
    bool CompileFlat(TCompileState& state, const std::string& text, const std::string& attr, int line);
    void InstallProgram(std::vector<std::string> lines, std::vector<std::string> code);
    void RegisterFunctions();
    void DecodeProgram();
    bool EvalOperator(const std::string& name, const std::string& x, const std::string& y, int op);
    void AddOutputLine(const std::string& name, const std::string& attr);
    Tbian* MakeDerived(std::string_view name);

    std::unique_ptr<TSeriesList> FOwnData;
    std::vector<TCodeEntry> FDecoded;
    std::vector<std::string> FDecodedTexts;
    std::string FPendingFile;
    bool FHasPendingFile = false;
    int FColorIndex = 0;
    int FRunDepth = 0;
    std::array<std::vector<double>, 4> FWorkDoubles;
    std::array<std::vector<int>, 2> FWorkInts;
};

} // namespace kmx
