#pragma once

#include <string>
#include <vector>

namespace kmx {
class TAppDM;
}

// kmxcli's "bars" command: the bar history of a symbol at a period from the history server, and
// with --follow the live changes of the last bar.

// Whether `command` (starting with "bars") is well formed; problem names the fault.
bool CheckBars(const std::vector<std::string>& command, std::string& problem);
// Runs the command on a logged-in session; returns kmxcli's exit status.
int RunBars(kmx::TAppDM& app, const std::vector<std::string>& command);
