/*
 * Converts a TSYSResources collection stream into an editable tab-separated UTF-8 table with a
 * header line, and parses such a table back into a stream. Each TResItem becomes one row of
 * ClassId, ResID and Resource, with tabs, line breaks and backslashes escaped so a field cannot
 * split a row. GBK fields that do not survive a round trip through UTF-8 are written with \xHH
 * escapes instead, and parseField undoes appendField field by field.
 */
#include "LanguageTable.h"

#include "GbkText.h"
#include "TCollectionEx.h"
#include "TResItem.h"
#include "TSerializer.h"

#include <QString>

namespace kmx {
namespace {

constexpr const char* kHeader = "ClassId\tResID\tResource";

bool fail(std::string* errorText, const std::string& text)
{
    if (errorText) {
        *errorText = text;
    }
    return false;
}

void escapeText(std::string_view utf8, std::string& out)
{
    for (char c : utf8) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
}

// A GBK field as table text: converted as a whole when that is exact; otherwise ASCII stays and
// every other byte is written \xHH.
void appendField(const std::string& gbk, std::string& out)
{
    const std::string utf8 = GbkToUtf8(gbk);
    // The round trip decides the form: when converting back does not give the same bytes, e.g. for
    // a lone 0x81 byte, the whole field switches to escapes.
    if (Utf8ToGbk(utf8) == gbk) {
        escapeText(utf8, out);
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : gbk) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            // ASCII bytes still go through escapeText, so a tab stays \t in this form too.
            escapeText(std::string_view(&c, 1), out);
        } else {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Table text back to GBK: runs of UTF-8 text are converted, \xHH escapes are raw bytes.
bool parseField(std::string_view field, std::string& gbk)
{
    gbk.clear();
    std::string text;
    // Text gathered so far is converted before each raw byte is appended, keeping the bytes in
    // their order.
    auto flush = [&] {
        gbk += Utf8ToGbk(text);
        text.clear();
    };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            text += field[i];
            continue;
        }
        // A backslash as the last character has nothing to escape and rejects the field.
        if (++i >= field.size()) {
            return false;
        }
        switch (field[i]) {
        case 't':
            text += '\t';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        case 'x': {
            // Exactly two hex digits must follow, so \x4 at the end or \xG1 rejects the field.
            const int hi = i + 1 < field.size() ? hexDigit(field[i + 1]) : -1;
            const int lo = i + 2 < field.size() ? hexDigit(field[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                return false;
            }
            flush();
            gbk += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    flush();
    return true;
}

} // namespace

bool LanguageFileToTable(const std::string& languageFile, std::string& table, std::string* errorText)
{
    TCollectionExOf<TResItem> items("TSYSResources");
    // Rows are written for whatever items the collection holds even when loading stops early; the
    // failure is reported after the table is built.
    const bool whole = items.LoadFromStream(languageFile);
    table = kHeader;
    table += '\n';
    for (int i = 0; i < items.Count(); ++i) {
        const TResItem* item = items.Items(i);
        appendField(item->ClassId, table);
        table += '\t';
        appendField(item->ResID, table);
        table += '\t';
        appendField(item->Resource, table);
        table += '\n';
    }
    if (!whole) {
        return fail(errorText, "the language file stops decoding after entry " + std::to_string(items.Count()));
    }
    return true;
}

bool TableToLanguageFile(const std::string& table, std::string& languageFile, std::string* errorText)
{
    languageFile.clear();
    size_t start = 0;
    int lineNumber = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) {
            end = table.size();
        }
        std::string_view line(table.data() + start, end - start);
        // A last line without a newline is still read, and a trailing newline ends the loop
        // without an extra row.
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Only the first line may be the header, and skipped lines still count toward the reported
        // line numbers.
        if (line.empty() || (lineNumber == 1 && line == kHeader)) {
            continue;
        }
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        // Exactly two tabs are required, so fewer or a third one fails the row; a tab inside a
        // field must be written as \t.
        if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) {
            return fail(errorText, "line " + std::to_string(lineNumber) + ": not three tab-separated fields");
        }
        TResItem item;
        if (!parseField(line.substr(0, tab1), item.ClassId) ||
            !parseField(line.substr(tab1 + 1, tab2 - tab1 - 1), item.ResID) ||
            !parseField(line.substr(tab2 + 1), item.Resource)) {
            // languageFile is not cleared on failure and keeps what the earlier rows produced.
            return fail(errorText, "line " + std::to_string(lineNumber) + ": bad escape");
        }
        TSerializer::Encode(item, languageFile);
    }
    return true;
}

} // namespace kmx
