#pragma once

// kmxcli's exit statuses.
constexpr int kExitOk = 0;
// The server refused or the command failed (the language table's text on standard error).
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// No server could be reached.
constexpr int kExitNoServer = 3;
