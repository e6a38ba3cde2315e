#pragma once

#include "TSoftDistribution.h"

#include <string>

namespace kmx {

// The readable description of a distribution profile that the dealer edits and kmxprofile turns
// into "Distribution.dst": a UTF-8 INI file whose section "Profile" holds every profile field under
// its own name (texts with line breaks in the key = <<<END_OF_TEXT form) and whose section
// "Pictures" names the two picture files ("SoftTitleImage", "CompTitleImage"), relative to the
// description's folder. An empty picture format name is taken from the picture's content.

// Fills `profile` from a description: texts converted to GBK, pictures read as they are. False
// with a text when the description or a named picture cannot be read.
bool LoadProfileDescription(const std::string& fileName, TSoftDistribution& profile, std::string* errorText = nullptr);

// Writes the description of `profile`, and its pictures beside it as "<description name>-soft.<ext>"
// and "<description name>-company.<ext>" (the extension by format name). Texts are converted to
// UTF-8. Every file is written atomically.
bool SaveProfileDescription(const std::string& fileName,
                            const TSoftDistribution& profile,
                            std::string* errorText = nullptr);

} // namespace kmx
