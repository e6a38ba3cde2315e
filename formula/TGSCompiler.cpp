// The compiler of the formula engine: a text-rewriting compiler that turns each source statement
// into single-operation entries of CodeList without building a tree.
#include "FormulaText.h"
#include "TGS.h"

#include <fstream>
#include <sstream>

namespace kmx {

using formula::FindLastOutside;
using formula::FindOutside;

namespace {

// The characters CountOperators and CompileFlat treat as operators; "<=" and ">=" are built from
// two of them.
constexpr std::string_view kOperatorChars = "&*+-/<=>^|";
// A line splits into at most this many ";"-separated statements, and any statement after the
// hundredth is not compiled.
constexpr int kMaxStatementsPerLine = 100;
// Only the first 101 arguments of a call are moved into temporaries; later arguments keep their
// operators inside the call text.
constexpr int kMaxRewrittenArgs = 101;
// Stands in for the first quoted literal of a statement while CompileStatement parses it, so that
// quotes, commas and parentheses inside the literal are not read as syntax.
const std::string kLiteralMark = "@@@@_s";
// Stands in for the first quoted span inside GetField, so that a delimiter inside the quotes does
// not split the field.
const std::string kFieldMark = "@@_f";

bool IsOperatorChar(char ch)
{
    return kOperatorChars.find(ch) != std::string_view::npos;
}

std::string LineNo(int line)
{
    // Line indexes are 0-based inside the compiler and 1-based in messages, so index 4 is shown as
    // "5".
    return std::to_string(line + 1);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty pattern would match at every position, so nothing is replaced.
    if (from.empty()) {
        return;
    }
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Scanning resumes after the inserted text, so a replacement that contains `from` is not
        // matched again and the loop ends.
        pos += to.size();
    }
}

void ReplaceAllIgnoreCase(std::string& text, const std::string& from, const std::string& to)
{
    const std::string lowerFrom = formula::AsciiLower(from);
    std::string lowerText = formula::AsciiLower(text);
    // Matches are found in a lowercased copy, but the text between matches is copied from the
    // original, so its case survives; positions carry over only because lowering keeps every byte
    // in place.
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t hit = lowerText.find(lowerFrom, pos);
        if (hit == std::string::npos) {
            break;
        }
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + lowerFrom.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

// The span from the first quote through the next one (to the end when unterminated); empty
// when the text has no quote.
std::string QuoteSpan(const std::string& text)
{
    const size_t open = text.find('\'');
    if (open == std::string::npos) {
        return {};
    }
    const size_t close = text.find('\'', open + 1);
    return text.substr(open, close == std::string::npos ? std::string::npos : close - open + 1);
}

// Field k (1-based) of text split at delimiter; the first quoted span is protected from splitting.
std::string GetField(const std::string& text, char delimiter, int k)
{
    // Example: GetField("A:='X;Y';B", ';', 2) masks "'X;Y'", so the work text is "A:=@@_f;B" and
    // the result is "B"; field 1 comes back as "A:='X;Y'". A k past the last field gives an empty
    // string.
    std::string work = text;
    const std::string span = QuoteSpan(text);
    if (!span.empty()) {
        ReplaceAll(work, span, kFieldMark);
    }
    size_t start = 0;
    for (int field = 1; field < k; ++field) {
        const size_t next = work.find(delimiter, start);
        if (next == std::string::npos) {
            return {};
        }
        start = next + 1;
    }
    const size_t end = work.find(delimiter, start);
    std::string result = work.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!span.empty()) {
        ReplaceAll(result, kFieldMark, span);
    }
    return result;
}

// Operator characters outside quotes; "<=" and ">=" count once, and a "-" at the start or directly
// after "(" or "," is a sign.
int CountOperators(std::string_view text)
{
    int count = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || !IsOperatorChar(ch)) {
            continue;
        }
        // Example: "A<=B-(-C)" counts 2: the "<", and the "-" after B. The "=" of "<=" is skipped,
        // and so is the "-" after "(".
        if (ch == '=' && i > 0 && (text[i - 1] == '<' || text[i - 1] == '>')) {
            continue;
        }
        if (ch == '-' && (i == 0 || text[i - 1] == '(' || text[i - 1] == ',')) {
            continue;
        }
        ++count;
    }
    return count;
}

// Position and length of the name operator (":=", ":" or "="), npos when the statement has none.
// With parenRule an "=" counts only when the first "(" comes after it.
std::pair<size_t, size_t> FindNamePart(const std::string& text, bool parenRule)
{
    // ":=" is searched for first so that in "X:=..." the ":" and "=" are not taken apart;
    // "X:=MA(C,5)" gives (1,2) and "X:C" gives (1,1).
    size_t pos = FindOutside(text, ":=");
    if (pos == std::string::npos) {
        pos = FindOutside(text, ':');
    }
    if (pos == std::string::npos) {
        pos = FindOutside(text, '=');
    }
    if (pos == std::string::npos) {
        return {std::string::npos, 0};
    }
    if (text[pos] == '=') {
        // In "A>=B" and "A<=B" the "=" is part of a comparison, not a name operator.
        if (pos > 0 && (text[pos - 1] == '<' || text[pos - 1] == '>')) {
            return {std::string::npos, 0};
        }
        // With the rule, "X=MA(C,5)" names X, while in "IF(A=B,1,0)" the first "(" comes before
        // the "=", so the statement has no name.
        if (parenRule) {
            const size_t paren = FindOutside(text, '(');
            if (paren == std::string::npos || paren < pos) {
                return {std::string::npos, 0};
            }
        }
    }
    // The operator takes two characters when the character found is followed by "=", as ":="
    // always is.
    const size_t length = (pos + 1 < text.size() && text[pos + 1] == '=') ? 2 : 1;
    return {pos, length};
}

// The name an entry defines (text before its name operator), empty for an entry without one.
std::string EntryName(const std::string& entry)
{
    // The parenthesis rule is not applied here, so an entry such as "A=B" counts as defining A.
    auto [pos, length] = FindNamePart(entry, false);
    return pos == std::string::npos ? std::string() : entry.substr(0, pos);
}

std::string TempName(bool at, int line, size_t index)
{
    return std::string(at ? "@_" : "L_") + std::to_string(line) + "_" + std::to_string(index);
}

// One operand or operator of a flat expression; Operator tells them apart, since an operand may
// itself begin with "-".
struct Token
{
    std::string Text;
    bool Operator = false;
};

} // namespace

struct TGS::TCompileState
{
    // The entries produced so far, in the order they must run; each temporary is pushed before the
    // entry that uses it.
    std::vector<std::string> Code;

    // The name of the first entry whose right side (after ":=") is exactly text. An entry whose
    // name a later entry assigns again no longer holds that value and is passed over.
    std::string FindStatement(const std::string& text) const
    {
        // Example: after "@_0_1:=C+O", a later "C+O" gets "@_0_1" back instead of a new entry,
        // unless some entry after it assigns @_0_1 again. Only the whole right side is compared.
        for (size_t i = 0; i < Code.size(); ++i) {
            const size_t assign = Code[i].find(":=");
            if (assign == std::string::npos || Code[i].compare(assign + 2, std::string::npos, text) != 0) {
                continue;
            }
            const std::string name = Code[i].substr(0, assign);
            bool reassigned = false;
            for (size_t j = i + 1; j < Code.size() && !reassigned; ++j) {
                reassigned = EntryName(Code[j]) == name;
            }
            if (!reassigned) {
                return name;
            }
        }
        return {};
    }
};

bool TGS::CompileText(const std::string& text)
{
    // ErrorText is cleared first, so a message from an earlier compile does not stay behind after
    // a compile that succeeds.
    ErrorText.clear();
    if (text.empty()) {
        ErrorText = "程序长度不能为空!";
        ShowMessage(ErrorText);
        return false;
    }
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // A trailing "\r" is dropped, so "\r\n" text gives the same lines as "\n" text.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    TCompileState state;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string work(formula::Trim(lines[i]));
        // Blank lines and lines beginning with "*" or "#" are skipped but stay in `lines`, so the
        // line numbers in messages still count them.
        if (work.empty() || work[0] == '*' || work[0] == '#') {
            continue;
        }
        // AND and OR are accepted only in these spellings.
        ReplaceAllIgnoreCase(work, ")and ", ")&");
        ReplaceAllIgnoreCase(work, ")and( ", ")&(");
        // Example: "(A>B) and (C<D)" becomes "(A>B)&(C<D)"; an "and" with neither a space nor a
        // parenthesis around it is left as a name.
        ReplaceAllIgnoreCase(work, " and ", "&");
        ReplaceAllIgnoreCase(work, ")or ", ")|");
        ReplaceAllIgnoreCase(work, ")or(", ")|(");
        ReplaceAllIgnoreCase(work, " or ", "|");
        std::string normal;
        normal.reserve(work.size());
        // Outside quotes, spaces are removed and a–z are raised to A–Z, so "x := ma(c, 5)" becomes
        // "X:=MA(C,5)" and CompileStatement's A–Z name scan finds every function name. Quoted text
        // is kept byte for byte.
        bool quoted = false;
        for (char ch : work) {
            if (ch == '\'') {
                quoted = !quoted;
            }
            if (!quoted && ch == ' ') {
                continue;
            }
            if (!quoted && ch >= 'a' && ch <= 'z') {
                ch = static_cast<char>(ch - 'a' + 'A');
            }
            normal += ch;
        }
        // A trailing ";" is dropped so that it does not end the line with an empty statement.
        if (!normal.empty() && normal.back() == ';') {
            normal.pop_back();
        }
        for (int k = 1; k <= kMaxStatementsPerLine; ++k) {
            const std::string statement = GetField(normal, ';', k);
            // An empty field ends the line, so "A:=1;;B:=2" compiles only A.
            if (statement.empty()) {
                break;
            }
            if (!CompileStatement(state, statement, static_cast<int>(i))) {
                // A failing statement stops the whole compile with ErrorText set; nothing is
                // installed, because InstallProgram runs only after every line has compiled.
                return false;
            }
        }
    }
    // A text that yields no entries (only comment lines, for example) returns true but installs
    // and runs nothing, so the previous program stays.
    if (!state.Code.empty()) {
        InstallProgram(std::move(lines), std::move(state.Code));
        Run();
    }
    return true;
}

bool TGS::CompileFile(const std::string& fileName)
{
    // The file is read as raw bytes and handed whole to CompileText, which splits the lines.
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        ShowMessage("公式文件: " + fileName + " 不存在!");
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // The file name is installed with the program, before its first run, so that run-time
    // messages name the file.
    FPendingFile = fileName;
    FHasPendingFile = true;
    const bool ok = CompileText(content.str());
    // The flag is dropped after the compile, so a later call to CompileText on its own does not
    // set FormulaFile.
    FHasPendingFile = false;
    return ok;
}

void TGS::InstallProgram(std::vector<std::string> lines, std::vector<std::string> code)
{
    // ClearProgram runs before the new lines and entries move in; StartBar then goes back to 0,
    // and DecodeProgram works on the new CodeList.
    ClearProgram();
    SourceLines = std::move(lines);
    CodeList = std::move(code);
    StartBar = 0;
    if (FHasPendingFile) {
        FormulaFile = FPendingFile;
    }
    DecodeProgram();
}

std::string TGS::GetSourceText() const
{
    std::string text;
    for (size_t i = 0; i < SourceLines.size(); ++i) {
        if (i > 0) {
            // Lines are joined with "\r\n", and CompileText strips the "\r" again, so saving and
            // reloading the text gives the same lines.
            text += "\r\n";
        }
        text += SourceLines[i];
    }
    return text;
}

bool TGS::CompileStatement(TCompileState& state, const std::string& statement, int line)
{
    std::string s = statement;
    // Only the first quoted literal is masked; it is put back just before the final CompileFlat.
    const std::string literal = QuoteSpan(s);
    if (!literal.empty()) {
        ReplaceAll(s, literal, kLiteralMark);
    }
    // left keeps the name and its operator (e.g. "X:=") and e holds the expression; with the
    // parenthesis rule, "X=..." is a name only when no "(" comes before the "=".
    auto [namePos, nameLength] = FindNamePart(s, true);
    std::string left;
    std::string e;
    if (namePos == std::string::npos) {
        e = s;
    } else {
        left = s.substr(0, namePos + nameLength);
        e = s.substr(namePos + nameLength);
    }

    const std::string parenError = "第 " + LineNo(line) + " 行:" + "括号不配匹";
    // Parentheses are counted outside quotes over the whole expression; any imbalance, such as
    // depth 1 for "MA(C,5", fails before an entry is emitted.
    int depth = 0;
    bool quoted = false;
    for (char ch : e) {
        if (ch == '\'') {
            quoted = !quoted;
        } else if (!quoted && ch == '(') {
            ++depth;
        } else if (!quoted && ch == ')') {
            --depth;
        }
    }
    if (depth != 0) {
        ErrorText = parenError;
        return false;
    }

    std::string attr;
    // The part from the first comma after the last ")" belongs to the whole statement:
    // "X:MA(C,5),COLORRED" gives attr ",COLORRED" and e "MA(C,5)". With no ")", the search starts
    // at 0.
    const size_t lastClose = FindLastOutside(e, ')');
    const size_t comma = FindOutside(e, ',', lastClose == std::string::npos ? 0 : lastClose + 1);
    if (comma != std::string::npos) {
        attr = e.substr(comma);
        e.erase(comma);
    }

    // Each pass takes the first ")" and the last "(" before it, which is an innermost pair. It
    // compiles that pair into at most one entry and splices the temporary's name in, so the pair
    // disappears and the loop ends once no ")" is left.
    while (true) {
        const size_t r = FindOutside(e, ')');
        if (r == std::string::npos) {
            break;
        }
        size_t o = std::string::npos;
        quoted = false;
        for (size_t i = 0; i < r; ++i) {
            if (e[i] == '\'') {
                quoted = !quoted;
            } else if (!quoted && e[i] == '(') {
                o = i;
            }
        }
        // A ")" with no unquoted "(" before it.
        if (o == std::string::npos) {
            ErrorText = parenError;
            return false;
        }
        size_t fStart = o;
        // The called name is the run of A–Z letters just before "(", so "2*MA(" yields "MA", and a
        // bare "(" yields an empty name that marks a group.
        while (fStart > 0 && e[fStart - 1] >= 'A' && e[fStart - 1] <= 'Z') {
            --fStart;
        }
        const std::string f = e.substr(fStart, o - fStart);
        const std::string b = e.substr(0, fStart);
        const std::string a = e.substr(o + 1, r - o - 1);
        const bool fAtStart = fStart == 0;
        const bool rAtEnd = r + 1 == e.size();
        const int argOperators = CountOperators(a);

        // Every called name is checked, also a call that makes up the whole statement.
        if (!f.empty() && !FuncList.FindFunction(formula::AsciiLower(f))) {
            ErrorText = "第" + LineNo(line) + "行 函数:" + f + " 尚不支持!";
            ShowMessage(ErrorText);
            return false;
        }
        // A call without operators in its arguments that spans the whole expression, like
        // "MA(C,5)", is passed to CompileFlat as it stands.
        if (argOperators == 0 && fAtStart && rAtEnd) {
            break;
        }
        std::string call = f.empty() ? a : f + "(" + a + ")";
        // Arguments are split at top-level commas, and each argument with an operator becomes its
        // own entry or reuses an equal one: "MA(C+O,5)" becomes "MA(@_i_k,5)" after "@_i_k:=C+O".
        if (!f.empty() && argOperators > 0) {
            std::vector<std::string> args;
            size_t start = 0;
            while (true) {
                const size_t next = FindOutside(a, ',', start);
                args.push_back(a.substr(start, next == std::string::npos ? std::string::npos : next - start));
                if (next == std::string::npos) {
                    break;
                }
                start = next + 1;
            }
            for (size_t k = 0; k < args.size() && k < static_cast<size_t>(kMaxRewrittenArgs); ++k) {
                if (CountOperators(args[k]) == 0) {
                    continue;
                }
                std::string temp = state.FindStatement(args[k]);
                if (temp.empty()) {
                    temp = TempName(!fAtStart || !left.empty(), line, state.Code.size());
                    if (!CompileFlat(state, temp + ":=" + args[k], std::string(), line)) {
                        return false;
                    }
                }
                args[k] = temp;
            }
            call = f + "(";
            for (size_t k = 0; k < args.size(); ++k) {
                if (k > 0) {
                    call += ",";
                }
                call += args[k];
            }
            call += ")";
        }
        // A call that spans the whole expression becomes the expression; for a group such as
        // "(A+B)" this just drops the parentheses.
        if (fAtStart && rAtEnd) {
            e = call;
            break;
        }
        // Otherwise the call or group is assigned to a temporary: "MA(C+O,5)*2" becomes "@_i_m*2",
        // with "@_i_m:=MA(@_i_k,5)" emitted first. An equal earlier entry is reused instead.
        std::string temp = state.FindStatement(call);
        if (temp.empty()) {
            // Whether a comma follows the call; together with fAtStart and left, this picks the
            // temporary's prefix.
            const bool commaAfter = r + 1 < e.size() && e[r + 1] == ',';
            temp = TempName((!fAtStart && !commaAfter) || !left.empty(), line, state.Code.size());
            if (!CompileFlat(state, temp + ":=" + call, std::string(), line)) {
                return false;
            }
        }
        e = b + temp + e.substr(r + 1);
    }
    if (!literal.empty()) {
        ReplaceAll(e, kLiteralMark, literal);
    }
    // The final entry gets back its name part and the attributes.
    return CompileFlat(state, left + e, attr, line);
}

bool TGS::CompileFlat(TCompileState& state, const std::string& text, const std::string& attr, int line)
{
    auto [namePos, nameLength] = FindNamePart(text, false);
    std::string left;
    std::string x = text;
    if (namePos != std::string::npos) {
        left = text.substr(0, namePos + nameLength);
        x = text.substr(namePos + nameLength);
    }
    // An expression with at most one operator goes in unchanged as one entry.
    if (CountOperators(x) <= 1) {
        state.Code.push_back(text + attr);
        return true;
    }

    std::vector<Token> tokens;
    std::string operand;
    bool quoted = false;
    auto flush = [&] {
        if (!operand.empty()) {
            tokens.push_back({operand, false});
            operand.clear();
        }
    };
    for (size_t i = 0; i < x.size(); ++i) {
        const char ch = x[i];
        if (ch == '\'') {
            quoted = !quoted;
        }
        // Quoted characters, the quotes included, stay part of the operand.
        if (quoted || ch == '\'' || !IsOperatorChar(ch)) {
            operand += ch;
            continue;
        }
        // Example: "A*-B" gives the tokens A, *, -B.
        if (ch == '-' && operand.empty() && (tokens.empty() || tokens.back().Operator)) {
            operand += ch; // a sign of the following operand
            continue;
        }
        flush();
        if ((ch == '<' || ch == '>') && i + 1 < x.size() && x[i + 1] == '=') {
            tokens.push_back({std::string(1, ch) + "=", true});
            ++i;
        } else {
            tokens.push_back({std::string(1, ch), true});
        }
    }
    flush();

    // A well-formed expression alternates operand and operator and so has an odd count; "A++B"
    // gives 4 tokens and fails.
    if (tokens.size() % 2 == 0) {
        ErrorText = "第 " + LineNo(line) + " 行:" + "运算符不配匹!";
        return false;
    }
    auto joined = [&] {
        std::string out;
        for (const Token& token : tokens) {
            out += token.Text;
        }
        return out;
    };
    // Three tokens means a single operator.
    if (tokens.size() < 4) {
        state.Code.push_back(left + joined() + attr);
        return true;
    }
    // Emits the triple around index as a new temporary entry and puts its name in place of those
    // three tokens: [A,+,B,*,C] folded at 3 emits "@_i_k:=B*C" and leaves [A,+,@_i_k].
    auto fold = [&](size_t index) {
        const std::string temp = TempName(true, line, state.Code.size());
        state.Code.push_back(temp + ":=" + tokens[index - 1].Text + tokens[index].Text + tokens[index + 1].Text);
        tokens[index - 1] = {temp, false};
        tokens.erase(tokens.begin() + static_cast<long>(index), tokens.begin() + static_cast<long>(index) + 2);
    };
    auto foldPass = [&](std::string_view op1, std::string_view op2) {
        size_t index = 1;
        // Folding stops at three tokens, so the last operator stays in the statement's own entry.
        while (tokens.size() > 3 && index + 1 < tokens.size()) {
            const Token& token = tokens[index];
            if (token.Operator && (token.Text == op1 || token.Text == op2)) {
                fold(index);
            } else {
                ++index;
            }
        }
    };
    // Example: "X:=A+B*C-D" first folds "B*C", then "A+" with that temporary, and leaves the entry
    // "X:=<second temporary>-D".
    foldPass("*", "/");
    foldPass("-", "+");
    // Whatever remains is folded one operator kind at a time in this order, leftmost first:
    // "A>B&C<D" folds "C<D" before "A>B", because "<" is listed before ">".
    static const char* const kOrder[] = {"*", "/", "+", "-", "^", "<", "<=", ">=", ">", "=", "|", "&"};
    for (const char* op : kOrder) {
        while (tokens.size() > 3) {
            size_t index = 1;
            while (index + 1 < tokens.size() && !(tokens[index].Operator && tokens[index].Text == op)) {
                ++index;
            }
            if (index + 1 >= tokens.size()) {
                break;
            }
            fold(index);
        }
    }
    state.Code.push_back(left + joined() + attr);
    return true;
}

} // namespace kmx
