#pragma once

#include <string>
#include <string_view>

namespace kmx {

// The address OpenUrl hands to the desktop: "http://" is put in front of a text that does not
// contain the scheme name "http" (or has no scheme at all). Only http and https addresses are
// opened: anything else (file:, a program path, other schemes) gives false, so text from the
// dealer or a news feed can never start a local program.
bool MakeWebUrl(std::string_view text, std::string* url);

// Opens a web address in the user's browser (QDesktopServices in a GUI program, xdg-open
// otherwise). False when the address is refused or no browser could be asked; the failure is
// logged.
bool OpenUrl(std::string_view text);

// Plays a sound file in the background with the first player found (paplay, pw-play, aplay) if the
// file exists. Fails quietly: false when the file or a player is missing.
bool PlaySoundFile(const std::string& fileName);

// The file version "major.minor.release.build" of a program of this installation. For the running
// program it is the version compiled in; another file is searched for the version block that every
// Kamexa program carries. Empty when the file has no version block, "-1" when it cannot be read.
// The out-parameters are written only when a version was found.
std::string GetFileVersion(const std::string& fileName,
                           int* major = nullptr,
                           int* minor = nullptr,
                           int* release = nullptr,
                           int* build = nullptr);

// Ends the first running process of the current user whose executable base name equals exeName
// (case-insensitive; the calling process itself is never chosen): asks it to end (SIGTERM), waits
// up to 5 s and then kills it (SIGKILL). True when such a process was found and has ended; false
// when none runs or it could not be ended (with an error text).
bool StopProcessByName(std::string_view exeName, std::string* errorText = nullptr);

} // namespace kmx
