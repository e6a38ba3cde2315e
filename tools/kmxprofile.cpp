// kmxprofile: the dealer's tool for the distribution profile "Distribution.dst".
//   kmxprofile build <description.ini> <Distribution.dst>
//   kmxprofile dump <Distribution.dst> <description.ini>
#include "DebugLog.h"
#include "ProfileDescription.h"
#include "TSoftDistribution.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kmx;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kmxprofile build <description.ini> <Distribution.dst>\n"
                         "       kmxprofile dump <Distribution.dst> <description.ini>\n");
    return 2;
}

int failed(const std::string& text)
{
    std::fprintf(stderr, "kmxprofile: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // A command-line tool reports on its terminal, not in a log beside the installation.
    SetLogFileName("/dev/stderr");
    if (argc != 4) {
        return usage();
    }
    const std::string command = argv[1];
    std::string error;
    TSoftDistribution profile;
    if (command == "build") {
        if (!LoadProfileDescription(argv[2], profile, &error) || !profile.SaveToFile(argv[3], &error)) {
            return failed(error);
        }
        return 0;
    }
    if (command == "dump") {
        if (!profile.LoadFromFile(argv[2], &error)) {
            return failed(error);
        }
        if (!SaveProfileDescription(argv[3], profile, &error)) {
            return failed(error);
        }
        return 0;
    }
    return usage();
}
