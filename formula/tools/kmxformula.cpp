// kmxformula: runs an indicator formula over bar data and writes the engine's value table, so that
// a trader can check a formula on his own data.
//   kmxformula DATA.bin [--formula FILE] [--table OUT.txt]
//       loads a raw-data file saved by the chart and runs its own program, or FILE instead;
//   kmxformula --csv BARS.csv --formula FILE [--table OUT.txt]
//       runs FILE over bars read from a CSV file with the header date,time,open,high,low,close.
// The table goes to OUT.txt, or to standard output. Exit 0 on success, 1 with the engine's error on
// standard error, 2 for a wrong command line.
#include "FormulaText.h"
#include "TGS.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

using namespace kmx;

namespace {

const char* const kCsvHeader[] = {"date", "time", "open", "high", "low", "close"};
constexpr size_t kCsvColumns = 6;

int Usage()
{
    std::fprintf(stderr, "usage: kmxformula DATA.bin [--formula FILE] [--table OUT.txt]\n"
                         "       kmxformula --csv BARS.csv --formula FILE [--table OUT.txt]\n");
    return 2;
}

int Failed(const std::string& text)
{
    std::fprintf(stderr, "kmxformula: %s\n", text.c_str());
    return 1;
}

std::vector<std::string_view> SplitCsv(std::string_view line)
{
    std::vector<std::string_view> cells;
    while (true) {
        const size_t comma = line.find(',');
        cells.push_back(formula::Trim(line.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return cells;
        }
        line.remove_prefix(comma + 1);
    }
}

bool ParseDouble(std::string_view text, double& value)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A date as the engine reads it, YYYYMMDD; "2024-01-02" and "2024/01/02" are accepted too.
bool ParseDate(std::string_view text, double& value)
{
    std::string digits;
    for (char ch : text) {
        if (ch != '-' && ch != '/' && ch != '.') {
            digits += ch;
        }
    }
    return digits.size() <= 8 && formula::IsNumberText(digits) && ParseDouble(digits, value) && value >= 0;
}

// A time as the engine reads it, HHMM; "09:30" and "09:30:00" are accepted too.
bool ParseTime(std::string_view text, double& value)
{
    std::string digits;
    int colons = 0;
    for (char ch : text) {
        if (ch == ':') {
            ++colons;
        } else {
            digits += ch;
        }
    }
    if (colons == 2 && digits.size() > 2) {
        digits.resize(digits.size() - 2);
    }
    return digits.size() <= 6 && formula::IsNumberText(digits) && ParseDouble(digits, value) && value >= 0;
}

bool LoadCsv(TGS& engine, const std::string& fileName, std::string& error)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        error = "cannot open " + fileName;
        return false;
    }
    std::vector<double> columns[kCsvColumns];
    std::string line;
    int lineNo = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string_view trimmed = formula::Trim(line);
        if (trimmed.empty()) {
            continue;
        }
        std::vector<std::string_view> cells = SplitCsv(trimmed);
        const std::string where = fileName + " line " + std::to_string(lineNo) + ": ";
        if (cells.size() != kCsvColumns) {
            error = where + "expected 6 columns";
            return false;
        }
        if (!header) {
            // Spreadsheet programs begin their UTF-8 exports with a byte order mark.
            if (cells[0].substr(0, 3) == "\xEF\xBB\xBF") {
                cells[0].remove_prefix(3);
            }
            for (size_t k = 0; k < kCsvColumns; ++k) {
                if (formula::AsciiLower(cells[k]) != kCsvHeader[k]) {
                    error = where + "the header must be date,time,open,high,low,close";
                    return false;
                }
            }
            header = true;
            continue;
        }
        if (columns[0].size() >= static_cast<size_t>(Tbian::kMaxCount)) {
            error = where + "more than " + std::to_string(Tbian::kMaxCount) + " bars";
            return false;
        }
        double values[kCsvColumns];
        if (!ParseDate(cells[0], values[0])) {
            error = where + "unreadable date";
            return false;
        }
        if (!ParseTime(cells[1], values[1])) {
            error = where + "unreadable time";
            return false;
        }
        for (size_t k = 2; k < kCsvColumns; ++k) {
            if (!ParseDouble(cells[k], values[k]) || !std::isfinite(values[k])) {
                error = where + "unreadable " + kCsvHeader[k];
                return false;
            }
        }
        for (size_t k = 0; k < kCsvColumns; ++k) {
            columns[k].push_back(values[k]);
        }
    }
    if (!header) {
        error = fileName + ": no header date,time,open,high,low,close";
        return false;
    }
    for (size_t k = 0; k < kCsvColumns; ++k) {
        engine.SetSeriesData(kCsvHeader[k], columns[k].data(), static_cast<int>(columns[k].size()));
    }
    return true;
}

bool WriteTable(TGS& engine, const std::string& out, std::string& error)
{
    if (!out.empty()) {
        return engine.SaveValueTable(out, &error);
    }
    if (!engine.WriteValueTable(std::cout)) {
        error = "cannot write the table to standard output";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string data;
    std::string csv;
    std::string formulaFile;
    std::string table;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* option = arg == "--csv"       ? &csv
                              : arg == "--formula" ? &formulaFile
                              : arg == "--table"   ? &table
                                                   : nullptr;
        if (option) {
            if (i + 1 >= argc || !option->empty() || argv[i + 1][0] == '\0') {
                return Usage();
            }
            *option = argv[++i];
        } else if (arg.empty() || arg[0] == '-' || !data.empty()) {
            return Usage();
        } else {
            data = arg;
        }
    }
    if (data.empty() == csv.empty() || (!csv.empty() && formulaFile.empty())) {
        return Usage();
    }

    TGS engine;
    std::vector<std::string> messages;
    engine.OnMessage = [&messages](const std::string& text) { messages.push_back(text); };
    const auto engineError = [&engine, &messages]() {
        std::string text = engine.ErrorText;
        for (const std::string& message : messages) {
            if (message != text) {
                text += (text.empty() ? "" : "\n") + message;
            }
        }
        return Failed(text.empty() ? "the formula failed" : text);
    };

    std::string error;
    if (!csv.empty()) {
        if (!LoadCsv(engine, csv, error)) {
            return Failed(error);
        }
    } else {
        if (!engine.LoadCompiled(data, &error)) {
            return Failed(error);
        }
        if (formulaFile.empty() && !engine.ErrorText.empty()) {
            return engineError();
        }
    }
    if (!formulaFile.empty() && !engine.CompileFile(formulaFile)) {
        return engineError();
    }
    if (engine.CodeList.empty()) {
        return Failed("the formula has no statements");
    }
    // The compile ran the program once; the outcome of that run is only reported through a
    // message, so run it again to learn it.
    messages.clear();
    const int ran = engine.Run();
    if (ran != static_cast<int>(engine.CodeList.size())) {
        return ran < 0 && messages.empty() && engine.BarCount() == 0 ? Failed("no bars to run the formula over")
                                                                     : engineError();
    }
    if (!WriteTable(engine, table, error)) {
        return Failed(error);
    }
    return 0;
}
