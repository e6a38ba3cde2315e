// Stands in for a program of the installation that the updater starts: writes its working folder
// and its arguments, one a line, to "<own path>.args" and ends.
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    char self[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return 1;
    }
    std::string path(self, static_cast<size_t>(n));
    char cwd[PATH_MAX] = {};
    if (!::getcwd(cwd, sizeof(cwd))) {
        return 1;
    }
    std::string temp = path + ".args.tmp";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (!out) {
        return 1;
    }
    std::fprintf(out, "%s\n", cwd);
    for (int i = 1; i < argc; ++i) {
        std::fprintf(out, "%s\n", argv[i]);
    }
    std::fclose(out);
    // Appears whole or not at all, so a test that polls for it never reads half of it.
    return std::rename(temp.c_str(), (path + ".args").c_str()) == 0 ? 0 : 1;
}
