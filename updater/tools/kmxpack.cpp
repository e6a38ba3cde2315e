// kmxpack: writes the update list of an installation folder for the dealer's update server.
//
//   kmxpack [--source SERVER_FOLDER] [--exclude PATTERN]... FOLDER LIST_FILE
//
// Upload FOLDER to SERVER_FOLDER on the update server and LIST_FILE to the path the distribution
// profile names (ClientUpdateFile, AdminUpdateFile or ManageUpdateFile).
#include "UpdateListBuilder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kmxpack [--source SERVER_FOLDER] [--exclude PATTERN]... FOLDER LIST_FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    kmx::TUpdateListBuilder builder;
    std::string listFile;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--source" || arg == "--exclude") && i + 1 < argc) {
            (arg == "--source" ? builder.SourceFolder = argv[++i] : builder.Excludes.emplace_back(argv[++i]));
        } else if (arg == "-h" || arg == "--help") {
            return usage();
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (positional == 0) {
            builder.Folder = arg;
            ++positional;
        } else if (positional == 1) {
            listFile = arg;
            ++positional;
        } else {
            return usage();
        }
    }
    if (positional != 2) {
        return usage();
    }
    // The list itself never describes itself when it is written into the folder.
    std::error_code ec;
    std::filesystem::path absList = std::filesystem::weakly_canonical(listFile, ec);
    std::filesystem::path absFolder = std::filesystem::weakly_canonical(builder.Folder, ec);
    std::string relative = absList.lexically_relative(absFolder).generic_string();
    if (!relative.empty() && !relative.starts_with("..")) {
        builder.Excludes.push_back(relative);
    }

    kmx::TUpdateItems items;
    std::string errorText;
    if (!builder.Build(items, &errorText)) {
        std::fprintf(stderr, "kmxpack: %s\n", errorText.c_str());
        return 1;
    }
    items.FileName = listFile;
    if (!items.SaveToFile(&errorText)) {
        std::fprintf(stderr, "kmxpack: %s\n", errorText.c_str());
        return 1;
    }
    std::printf("kmxpack: %d files listed in %s\n", items.Count(), listFile.c_str());
    return 0;
}
