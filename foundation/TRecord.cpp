/*
 * Gives generic, kind-driven access to record members through the property table. Each TPropInfo's
 * address function returns a raw pointer, which the at helper casts to the type the kind implies;
 * getters widen integers to int64_t and floats to double, and setters narrow back. TPropertyTable
 * merges a base table with a class's own entries and sorts them into wire order, while look-up by
 * name is a linear case-insensitive scan. AssignTo combines these to copy same-named properties
 * between records of possibly different classes, converting within one family of kinds.
 */
#include "TRecord.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kmx {
namespace {

// Folds only ASCII 'a'..'z'; every other byte, including bytes above 0x7F, passes unchanged.
unsigned char upperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Equal only when the lengths match and every byte matches after ASCII upper-casing: "usedMrg"
// equals "USEDMRG" but not "usedMrg2".
bool sameNameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(static_cast<unsigned char>(a[i])) != upperAscii(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A high surrogate (D800–DBFF) followed by a low one (DC00–DFFF) becomes one code point, e.g. D83D
// DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which is written as F0 9F 98 80; any other unit
// is written as 1 to 3 bytes by its own value.
std::string utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    // The reserve is a lower bound, since each UTF-16 unit yields at least one byte.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        // The lead byte sets the number of following bytes: 0xF0 and up take 3, 0xE0 and up take
        // 2, 0xC0 and up take 1, and any lower byte stands for itself.
        size_t extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        // Each following byte adds its low 6 bits; near the end of text the loop stops early and
        // keeps the bits read so far.
        for (size_t k = 0; k < extra && i < text.size(); ++k, ++i) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // Code points from 0x10000 become a surrogate pair: 0x1F600 minus 0x10000 is 0xF600,
        // giving D800+0x3D = D83D and DC00+0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// The caller picks T from prop.kind, so T must be the member type MakeProp deduced for that kind;
// the const_cast lets const getters share this helper.
template <typename T>
T& at(const TRecord* record, const TPropInfo& prop)
{
    return *static_cast<T*>(prop.address(const_cast<TRecord*>(record)));
}

} // namespace

// Bool and Enum count as ordinal, so they are copied and printed as integers.
bool IsOrdinalKind(TPropKind kind)
{
    switch (kind) {
    case TPropKind::Int8:
    case TPropKind::UInt8:
    case TPropKind::Int16:
    case TPropKind::UInt16:
    case TPropKind::Int32:
    case TPropKind::UInt32:
    case TPropKind::Int64:
    case TPropKind::Enum:
    case TPropKind::Bool:
        return true;
    default:
        return false;
    }
}

// DateTime is stored as a double of days, so it belongs to the float family.
bool IsFloatKind(TPropKind kind)
{
    return kind == TPropKind::Double || kind == TPropKind::DateTime || kind == TPropKind::Single;
}

bool IsTextKind(TPropKind kind)
{
    return kind == TPropKind::Text || kind == TPropKind::WideText;
}

// AND with 0xDF clears bit 5, so 'a' (0x61) and 'A' (0x41) compare equal, and a digit such as '1'
// (0x31 to 0x11) sorts before every letter; "Bid" against "bidx" ties on three bytes and returns
// -1 as the shorter name.
int TPropertyTable::CompareNames(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned ca = static_cast<unsigned char>(a[i]) & 0xDF;
        unsigned cb = static_cast<unsigned char>(b[i]) & 0xDF;
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

TPropertyTable::TPropertyTable(std::initializer_list<TPropInfo> own, const TPropertyTable* base)
{
    // Base entries go first, so after the stable sort a base name keeps its place ahead of an own
    // name that compares equal.
    if (base) {
        props_ = base->props_;
    }
    props_.insert(props_.end(), own.begin(), own.end());
    std::stable_sort(props_.begin(), props_.end(),
                     [](const TPropInfo& a, const TPropInfo& b) { return CompareNames(a.name, b.name) < 0; });
}

// Returns the first match in wire order; matching uses ASCII upper-casing, not the 0xDF mask used
// by the sort.
const TPropInfo* TPropertyTable::Find(std::string_view name) const
{
    for (const auto& prop : props_) {
        if (sameNameNoCase(prop.name, name)) {
            return &prop;
        }
    }
    return nullptr;
}

// Each kind is read at its own width and widened; UInt32 values fit in int64_t unchanged, and Bool
// gives 0 or 1.
int64_t TRecord::GetOrdinal(const TPropInfo& prop) const
{
    switch (prop.kind) {
    case TPropKind::Int8:
        return at<int8_t>(this, prop);
    case TPropKind::UInt8:
        return at<uint8_t>(this, prop);
    case TPropKind::Int16:
        return at<int16_t>(this, prop);
    case TPropKind::UInt16:
        return at<uint16_t>(this, prop);
    case TPropKind::Int32:
        return at<int32_t>(this, prop);
    case TPropKind::UInt32:
        return at<uint32_t>(this, prop);
    case TPropKind::Int64:
        return at<int64_t>(this, prop);
    case TPropKind::Bool:
        return at<bool>(this, prop) ? 1 : 0;
    case TPropKind::Enum: {
        // Every enumeration member is stored in its underlying integer; records use int-sized
        // enumerations only.
        return at<int32_t>(this, prop);
    }
    default:
        return 0;
    }
}

double TRecord::GetFloat(const TPropInfo& prop) const
{
    switch (prop.kind) {
    case TPropKind::Double:
    case TPropKind::DateTime:
        return at<double>(this, prop);
    case TPropKind::Single:
        return at<float>(this, prop);
    default:
        // Ordinal kinds fall back to their ordinal as a double, and text kinds give 0.0.
        return IsOrdinalKind(prop.kind) ? static_cast<double>(GetOrdinal(prop)) : 0.0;
    }
}

std::string TRecord::GetText(const TPropInfo& prop) const
{
    if (prop.kind == TPropKind::Text) {
        return at<std::string>(this, prop);
    }
    if (prop.kind == TPropKind::WideText) {
        return utf16ToUtf8(at<std::u16string>(this, prop));
    }
    // Non-text kinds give an empty string here; number formatting is done in GetPropAsText.
    return {};
}

// Values are narrowed with static_cast, so 300 stored into an Int8 property keeps its low 8 bits
// and reads back as 44; Bool stores any non-zero value as true; non-ordinal kinds are ignored.
void TRecord::SetOrdinal(const TPropInfo& prop, int64_t value)
{
    switch (prop.kind) {
    case TPropKind::Int8:
        at<int8_t>(this, prop) = static_cast<int8_t>(value);
        break;
    case TPropKind::UInt8:
        at<uint8_t>(this, prop) = static_cast<uint8_t>(value);
        break;
    case TPropKind::Int16:
        at<int16_t>(this, prop) = static_cast<int16_t>(value);
        break;
    case TPropKind::UInt16:
        at<uint16_t>(this, prop) = static_cast<uint16_t>(value);
        break;
    case TPropKind::Int32:
        at<int32_t>(this, prop) = static_cast<int32_t>(value);
        break;
    case TPropKind::UInt32:
        at<uint32_t>(this, prop) = static_cast<uint32_t>(value);
        break;
    case TPropKind::Int64:
        at<int64_t>(this, prop) = value;
        break;
    case TPropKind::Bool:
        at<bool>(this, prop) = value != 0;
        break;
    case TPropKind::Enum:
        at<int32_t>(this, prop) = static_cast<int32_t>(value);
        break;
    default:
        break;
    }
}

// Only float kinds are written; calls for other kinds change nothing.
void TRecord::SetFloat(const TPropInfo& prop, double value)
{
    switch (prop.kind) {
    case TPropKind::Double:
    case TPropKind::DateTime:
        at<double>(this, prop) = value;
        break;
    case TPropKind::Single:
        at<float>(this, prop) = static_cast<float>(value);
        break;
    default:
        break;
    }
}

// Text stores the bytes exactly as given, while WideText reads the value as UTF-8 before storing
// it.
void TRecord::SetText(const TPropInfo& prop, std::string_view value)
{
    if (prop.kind == TPropKind::Text) {
        at<std::string>(this, prop).assign(value);
    } else if (prop.kind == TPropKind::WideText) {
        at<std::u16string>(this, prop) = utf8ToUtf16(value);
    }
}

std::string TRecord::GetPropAsText(std::string_view name) const
{
    const TPropInfo* prop = Properties().Find(name);
    if (!prop) {
        return {};
    }
    if (IsTextKind(prop->kind)) {
        return GetText(*prop);
    }
    // 64 bytes holds any int64_t and the shortest round-trip form of any double.
    char buffer[64];
    if (IsOrdinalKind(prop->kind)) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, GetOrdinal(*prop));
        return std::string(buffer, result.ptr);
    }
    // Every kind that is neither text nor ordinal is a float kind; to_chars without a format gives
    // the shortest form, e.g. 0.1 prints as "0.1".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, GetFloat(*prop));
    return std::string(buffer, result.ptr);
}

bool TRecord::SetTextProp(std::string_view name, std::string_view value)
{
    const TPropInfo* prop = Properties().Find(name);
    // Unknown names and non-text kinds both report false without changing the record.
    if (!prop || !IsTextKind(prop->kind)) {
        return false;
    }
    SetText(*prop, value);
    return true;
}

void TRecord::AssignTo(TRecord& dest, const std::vector<std::string>& except) const
{
    const TPropertyTable& destProps = dest.Properties();
    // Walks the source's properties in wire order and looks each one up by name in dest; a pair
    // from different families, such as Int32 to Double, is skipped.
    for (const auto& prop : Properties().WireOrder()) {
        bool skipped = std::any_of(except.begin(), except.end(),
                                   [&](const std::string& name) { return sameNameNoCase(name, prop.name); });
        if (skipped) {
            continue;
        }
        const TPropInfo* target = destProps.Find(prop.name);
        if (!target) {
            continue;
        }
        if (IsOrdinalKind(prop.kind) && IsOrdinalKind(target->kind)) {
            dest.SetOrdinal(*target, GetOrdinal(prop));
        } else if (IsFloatKind(prop.kind) && IsFloatKind(target->kind)) {
            dest.SetFloat(*target, GetFloat(prop));
        } else if (prop.kind == TPropKind::Text && target->kind == TPropKind::Text) {
            dest.SetText(*target, at<std::string>(this, prop));
        } else if (IsTextKind(prop.kind) && IsTextKind(target->kind)) {
            dest.SetText(*target, GetText(prop));
        }
    }
}

} // namespace kmx
