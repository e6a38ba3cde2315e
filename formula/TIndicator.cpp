/*
 * Turns an indicator into the formula texts that the chart compiles and the dialog edits, and
 * parses the dialog text back. GetProgramText and GetFullText both start with header lines, add
 * one INPUT line per parameter and then the program. SetFullText sorts each line of its input into
 * a header, a remark, the program or a parameter. Assign copies one indicator into another,
 * collections included.
 */
#include "TIndicator.h"

#include "FormulaText.h"

namespace kmx {

namespace {

const char* const kLineEnd = "\r\n";

std::string Header(const char* key, const std::string& value)
{
    // For example, ("TECHNAME", "MA") gives "TECHNAME:=MA;" followed by CR LF.
    return std::string(key) + ":=" + value + ";" + kLineEnd;
}

bool ContainsWord(std::string_view line, std::string_view upperWord)
{
    // Matches anywhere in the line, also inside a longer word.
    return formula::AsciiUpper(line).find(upperWord) != std::string::npos;
}

// The text between the first ":=" and the next ";", trimmed; empty without either.
std::string HeaderValue(std::string_view line)
{
    const size_t assign = line.find(":=");
    if (assign == std::string_view::npos) {
        return std::string();
    }
    const size_t end = line.find(';', assign + 2);
    if (end == std::string_view::npos) {
        return std::string();
    }
    return std::string(formula::Trim(line.substr(assign + 2, end - assign - 2)));
}

int ReadInt(std::string_view text)
{
    int value = 0;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return 0;
    }
    for (; i < text.size(); ++i) {
        // Stopping once value passes 100000000 keeps the next step within int: at most 100000000 *
        // 10 + 9 = 1000000009. A lone sign, empty text or any non-digit also gives 0.
        if (text[i] < '0' || text[i] > '9' || value > 100000000) {
            return 0;
        }
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Joins text and a following block so that the block starts on a line of its own.
void AppendBlock(std::string& text, const std::string& block)
{
    if (block.empty()) {
        return;
    }
    if (!text.empty() && text.back() != '\n') {
        text += kLineEnd;
    }
    text += block;
}

} // namespace

const TPropertyTable& TIndicator::StaticProperties()
{
    static const TPropertyTable table{KMX_PROP(TIndicator, GroupName), KMX_PROP(TIndicator, SName),
                                      KMX_PROP(TIndicator, STitle),    KMX_PROP(TIndicator, MainWin),
                                      KMX_PROP(TIndicator, SProgram),  KMX_PROP(TIndicator, Remark)};
    return table;
}

void TIndicator::Assign(const TIndicator& source)
{
    // Without this check, clearing the collections below would empty the source before it is
    // copied.
    if (&source == this) {
        return;
    }
    AssignFrom(source);
    Parameters.Clear();
    for (int i = 0; i < source.Parameters.Count(); ++i) {
        Parameters.Add()->AssignFrom(*source.Parameters.Items(i));
    }
    Serieses.Clear();
    for (int i = 0; i < source.Serieses.Count(); ++i) {
        Serieses.Add()->AssignFrom(*source.Serieses.Items(i));
    }
}

std::string TIndicator::GetProgramText() const
{
    std::string text = Header("TECHNAME", SName) + Header("TECHTITLE", STitle);
    for (int i = 0; i < Parameters.Count(); ++i) {
        text += Parameters.Items(i)->GetInputLine() + kLineEnd;
    }
    AppendBlock(text, SProgram);
    return text;
}

std::string TIndicator::GetFullText() const
{
    std::string text = Header("TECHNAME", SName) + Header("TECHTITLE", STitle) + Header("TECHGROUP", GroupName) +
                       "TECHWIN:=" + (MainWin ? "0" : "1") + ";" + kLineEnd;
    for (int i = 0; i < Parameters.Count(); ++i) {
        text += Parameters.Items(i)->GetInputLine() + kLineEnd;
    }
    AppendBlock(text, SProgram);
    AppendBlock(text, Remark);
    return text;
}

void TIndicator::SetFullText(std::string_view text)
{
    Parameters.Clear();
    Serieses.Clear();
    Remark.clear();
    SProgram.clear();
    while (!text.empty()) {
        // CR LF, LF and a lone CR all end a line; the empty lines between CR and LF are skipped.
        const size_t end = text.find_first_of("\r\n");
        const std::string_view line = formula::Trim(text.substr(0, end));
        // After the CR of a CR LF, the remaining text starts with LF, which yields the empty line
        // skipped below.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        // Header words and INPUT are matched in any case, as the formula language reads them.
        if (ContainsWord(line, "TECHGROUP")) {
            GroupName = HeaderValue(line);
        } else if (ContainsWord(line, "TECHNAME")) {
            SName = HeaderValue(line);
        } else if (ContainsWord(line, "TECHTITLE")) {
            STitle = HeaderValue(line);
        } else if (ContainsWord(line, "TECHWIN")) {
            MainWin = ReadInt(HeaderValue(line)) == 0;
        } else if (line.front() == '*') {
            Remark.append(line).append(kLineEnd);
        } else if (!ContainsWord(line, "INPUT")) {
            // Lines are stored trimmed, so the program loses its indentation.
            SProgram.append(line).append(kLineEnd);
        } else {
            Parameters.Add()->SetInputLine(line);
        }
    }
}

} // namespace kmx
