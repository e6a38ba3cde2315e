#pragma once

#include "TRecord.h"

#include <cstdint>
#include <string>

namespace kmx {

// The INI form of a record: one key per persistent property, named as the property, in one
// section. Used by the developer settings ("CntConfig.ini") and the dealer's readable profile
// description. Values pass through as bytes (GBK stays GBK); a text with line breaks or outer blanks
// is kept in the multi-line form key = <<<END_OF_TEXT ... END_OF_TEXT.
class TIniSerializer
{
public:
    // Sets every persistent property of `obj` from section `section` of `fileName`: integers and
    // 64-bit integers with a default of 0, enumerations and Booleans as Booleans (default false),
    // floats with a default of 0, texts with a default of empty. A missing file or key therefore
    // yields those defaults. False with "FileName is null", "Section is null" or "obj is null" for
    // an empty name, an empty section or a null object; an object without persistent properties is
    // left alone and gives false.
    static bool LoadFromIni(const std::string& fileName,
                            TRecord* obj,
                            const std::string& section,
                            std::string* errorText = nullptr);

    // Writes every persistent property of `obj` into section `section` of `fileName`, keeping the
    // file's other sections, keys and comments; the file is replaced atomically. Booleans are
    // written as 1 or 0, floats in their shortest exact form.
    static bool SaveToIni(const std::string& fileName,
                          const TRecord& obj,
                          const std::string& section,
                          std::string* errorText = nullptr);

    // An INI integer: decimal, or hexadecimal behind "0x" or "$", blanks around allowed; any other
    // text (and an empty one) gives the default.
    static int64_t ParseInteger(const std::string& text, int64_t defaultValue);
};

} // namespace kmx
