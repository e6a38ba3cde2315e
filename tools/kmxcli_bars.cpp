#include "kmxcli_bars.h"

#include "TAppDM.h"

#include <iostream>

bool CheckBars(const std::vector<std::string>& command, std::string& problem)
{
    (void)command;
    problem = "bars is not available yet";
    return false;
}

int RunBars(kmx::TAppDM& app, const std::vector<std::string>& command)
{
    (void)app;
    (void)command;
    std::cerr << "kmxcli: bars is not available yet\n";
    return 2;
}
