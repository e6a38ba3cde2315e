/*
 * Reads and writes a record's persistent properties as key=value pairs of one INI section through
 * SimpleIni. LoadFromIni walks the record's wire-order properties, looks up each key and converts
 * its text by property kind, so a missing or malformed value falls back to zero, false or empty.
 * SaveToIni first loads the existing file so the rest of it survives, overwrites the section's
 * keys, formats the whole file in memory and hands it to WriteFileAtomically.
 */
#include "TIniSerializer.h"

#include "AtomicFile.h"
#include "SimpleIniSetup.h"
#include "TextUtils.h"

#include <charconv>
#include <cstring>
#include <strings.h>

namespace kmx {
namespace {

bool fail(std::string* errorText, const std::string& text)
{
    if (errorText) {
        *errorText = text;
    }
    return false;
}

} // namespace

int64_t TIniSerializer::ParseInteger(const std::string& raw, int64_t defaultValue)
{
    std::string text = Trim(raw);
    bool negative = false;
    size_t at = 0;
    // The sign is taken by hand because std::from_chars into an unsigned magnitude accepts no
    // sign, and in base 16 no "0x" prefix either.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    int base = 10;
    // More than two characters must remain, so a bare "0x" stays decimal and fails the end check,
    // giving the default. Example: "-0x10" gives base 16, magnitude 16, result -16.
    if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    } else if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    }
    uint64_t magnitude = 0;
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, magnitude, base);
    // Rejects a conversion error (including a value beyond 64 unsigned bits), trailing text such
    // as "12abc", and an empty digit run such as "" or "-".
    if (ec != std::errc() || ptr != end || begin == end) {
        return defaultValue;
    }
    // For "-5" the magnitude 5 is negated in unsigned arithmetic, wrapping to 2^64 - 5, which
    // converts to -5.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

namespace {

double parseFloat(const std::string& raw)
{
    std::string text = Trim(raw);
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return 0;
    }
    return value;
}

bool parseBool(const std::string& raw)
{
    const std::string text = Trim(raw);
    // The words match case-insensitively, so "Yes" is true; anything else goes through
    // ParseInteger, where "2" is true and "no" or "" give 0.
    for (const char* word : {"true", "yes", "on"}) {
        if (strcasecmp(text.c_str(), word) == 0) {
            return true;
        }
    }
    return TIniSerializer::ParseInteger(text, 0) != 0;
}

} // namespace

bool TIniSerializer::LoadFromIni(const std::string& fileName,
                                 TRecord* obj,
                                 const std::string& section,
                                 std::string* errorText)
{
    if (fileName.empty()) {
        return fail(errorText, "FileName is null");
    }
    if (section.empty()) {
        return fail(errorText, "Section is null");
    }
    if (!obj) {
        return fail(errorText, "obj is null");
    }
    const auto& props = obj->Properties().WireOrder();
    if (props.empty()) {
        return fail(errorText, "the object has no persistent properties");
    }

    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetMultiLine(true);
    ini.LoadFile(fileName.c_str()); // a missing file reads as empty: every property gets its default
    for (const TPropInfo& prop : props) {
        const std::string key(prop.name);
        const char* value = ini.GetValue(section.c_str(), key.c_str(), nullptr);
        const std::string text = value ? value : "";
        // Bool and Enum are tested first, so they never reach the general ordinal branch and
        // always end up as 0 or 1; properties of any other kind are left unchanged.
        if (prop.kind == TPropKind::Bool || prop.kind == TPropKind::Enum) {
            obj->SetOrdinal(prop, parseBool(text) ? 1 : 0);
        } else if (IsOrdinalKind(prop.kind)) {
            obj->SetOrdinal(prop, TIniSerializer::ParseInteger(text, 0));
        } else if (IsFloatKind(prop.kind)) {
            obj->SetFloat(prop, parseFloat(text));
        } else if (IsTextKind(prop.kind)) {
            obj->SetText(prop, text);
        }
    }
    return true;
}

bool TIniSerializer::SaveToIni(const std::string& fileName,
                               const TRecord& obj,
                               const std::string& section,
                               std::string* errorText)
{
    if (fileName.empty()) {
        return fail(errorText, "FileName is null");
    }
    if (section.empty()) {
        return fail(errorText, "Section is null");
    }
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetMultiLine(true);
    ini.SetSpaces(false); // key=value, as the platform's own INI writer does
    // Its result is not checked, so a missing file simply starts empty.
    ini.LoadFile(fileName.c_str());
    for (const TPropInfo& prop : obj.Properties().WireOrder()) {
        const std::string key(prop.name);
        std::string text;
        if (prop.kind == TPropKind::Bool || prop.kind == TPropKind::Enum) {
            // Any nonzero ordinal becomes "1", so an Enum at ordinal 3 is saved as 1.
            text = obj.GetOrdinal(prop) != 0 ? "1" : "0";
        } else {
            text = obj.GetPropAsText(prop.name);
        }
        ini.SetValue(section.c_str(), key.c_str(), text.c_str());
    }
    std::string content;
    if (ini.Save(content) < 0) {
        return fail(errorText, "cannot format \"" + fileName + "\"");
    }
    return WriteFileAtomically(fileName, content, errorText);
}

} // namespace kmx
