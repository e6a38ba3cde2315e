#pragma once

#include <string>
#include <vector>

namespace kmx {
class TAppDM;
}

// kmxcli's "bars" command: the bar history of a symbol at a period from the session's history
// server, printed as one JSON line per bar (BarTime, Open, High, Low, Close), and with --follow the
// last bar after every change that a live quote makes, until standard input ends, SIGINT or SIGTERM
// arrives, or --changes N changes were printed.

// Whether `command` (starting with "bars") is well formed: SYMBOL, PERIOD in minutes (1, 5, 15, 30,
// 60, 240, 1440, 10080 or 43200) and the options --count N, --follow, --changes N (N above 0;
// --changes only with --follow). problem names the fault.
bool CheckBars(const std::vector<std::string>& command, std::string& problem);
// Runs the command on a logged-in session with its products loaded; returns kmxcli's exit status
// (1 for an unknown symbol or a history server that does not answer, 3 when it cannot be reached).
int RunBars(kmx::TAppDM& app, const std::vector<std::string>& command);
