#pragma once

#include <string>

namespace kmx {

// A language file as a UTF-8 tab-separated table for translators: a header line
// "ClassId<TAB>ResID<TAB>Resource", then one line per entry in file order. Inside a field, tab, line
// feed, carriage return and backslash are written \t, \n, \r and \\; a GBK byte that has no
// Unicode form (a cut or invalid character) is written \xHH, so a file round-trips byte for byte.

// The table of the encoded TResItem records in `languageFile`. False with a text when the file
// stops decoding part-way; the table then holds the entries before the fault.
bool LanguageFileToTable(const std::string& languageFile, std::string& table, std::string* errorText = nullptr);

// The language file of a table; the header line is optional, an empty line is skipped and a line
// ending CR LF is accepted. False with the line number when a line has not exactly three fields
// or an unknown escape.
bool TableToLanguageFile(const std::string& table, std::string& languageFile, std::string* errorText = nullptr);

} // namespace kmx
