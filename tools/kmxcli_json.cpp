/*
 * Builds kmxcli's JSON text by hand. JsonString escapes UTF-8 text and JsonNumber formats doubles.
 * RecordJson walks a record's properties in wire order, picks a formatter by property kind, and
 * skips any property whose name contains "password" in any letter case.
 */
#include "kmxcli_json.h"

#include "DateTimeUtils.h"
#include "GbkText.h"
#include "TRecord.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

using namespace kmx;

namespace {

// Whether a property holds a password (or its digest); those are never printed.
bool IsSecret(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    // A case-insensitive substring test: "ProxyPassword" and "PASSWORDHASH" both match.
    return lower.find("password") != std::string::npos;
}

} // namespace

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    // Bytes of 0x80 and above pass through unchanged, so multi-byte UTF-8 sequences stay whole.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Remaining control bytes become six-character escapes; for example, byte 0x01 gives
            // backslash, u, 0001.
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value)
{
    if (!std::isfinite(value)) {
        return "null";
    }
    // Whole amounts as plain integers ("100000", not "1e+05").
    constexpr double kExactIntegerLimit = 1e15;
    // Below 1e15 a whole double converts to long long exactly, so 100000.0 prints as 100000.
    // Larger or fractional values such as 1.5 go to to_chars.
    if (value == std::floor(value) && std::fabs(value) < kExactIntegerLimit) {
        return std::to_string(static_cast<long long>(value));
    }
    char buffer[32];
    // to_chars without a format gives the shortest text that reads back to the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string RecordJson(const TRecord& record, const std::string& extra)
{
    std::string out = "{";
    bool first = true;
    for (const TPropInfo& prop : record.Properties().WireOrder()) {
        if (IsSecret(prop.name)) {
            continue;
        }
        out += first ? "" : ",";
        first = false;
        out += JsonString(prop.name) + ":";
        if (prop.kind == TPropKind::Bool) {
            out += record.GetOrdinal(prop) ? "true" : "false";
        } else if (IsOrdinalKind(prop.kind)) {
            out += std::to_string(record.GetOrdinal(prop));
        } else if (prop.kind == TPropKind::DateTime) {
            const double value = record.GetFloat(prop);
            // A zero time prints as null rather than as a date.
            if (value == 0) {
                out += "null";
            } else {
                std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
                const size_t space = text.find(' ');
                if (space != std::string::npos) {
                    // Only the first space is replaced, giving the same T-separated form that
                    // BarTime uses.
                    text[space] = 'T';
                }
                out += JsonString(text);
            }
        } else if (IsFloatKind(prop.kind)) {
            out += JsonNumber(record.GetFloat(prop));
        } else if (prop.kind == TPropKind::WideText) {
            // WideText is written as it stands, while every other text kind is converted from GBK
            // first.
            out += JsonString(record.GetText(prop));
        } else {
            out += JsonString(GbkToUtf8(record.GetText(prop)));
        }
    }
    if (!extra.empty()) {
        // A comma is added only when some property was already written.
        out += (first ? "" : ",") + extra;
    }
    return out + "}";
}
