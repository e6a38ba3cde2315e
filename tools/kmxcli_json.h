#pragma once

#include <string>
#include <string_view>

namespace kmx {
class TRecord;
}

// kmxcli's JSON output.

// A JSON string of UTF-8 text, control characters escaped.
std::string JsonString(std::string_view utf8);
// Whole values as plain integers ("100000", not "1e+05"), others in the shortest form that reads
// back to the same double; null for not-a-number and infinities.
std::string JsonNumber(double value);
// The record's properties in wire order, under their own names; texts converted from GBK, times
// as local date-time text (null for an empty time); properties holding a password are left out.
// `extra` is appended as it stands ("key": value pairs).
std::string RecordJson(const kmx::TRecord& record, const std::string& extra = {});
