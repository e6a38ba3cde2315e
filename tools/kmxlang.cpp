// kmxlang: converts a language file (encoded entries, GBK texts) to and from a UTF-8 tab-separated
// table of ClassId, ResID and Resource that translators edit.
//   kmxlang totable <file.lng> <table.tsv>
//   kmxlang fromtable <table.tsv> <file.lng>
#include "AtomicFile.h"
#include "DebugLog.h"
#include "LanguageTable.h"

#include <cstdio>
#include <string>

using namespace kmx;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kmxlang totable <file.lng> <table.tsv>\n"
                         "       kmxlang fromtable <table.tsv> <file.lng>\n");
    return 2;
}

int failed(const std::string& text)
{
    std::fprintf(stderr, "kmxlang: %s\n", text.c_str());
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
    if (command != "totable" && command != "fromtable") {
        return usage();
    }
    std::string input;
    if (!ReadWholeFile(argv[2], input)) {
        return failed(std::string("cannot read \"") + argv[2] + "\"");
    }
    std::string output;
    std::string error;
    const bool ok =
        command == "totable" ? LanguageFileToTable(input, output, &error) : TableToLanguageFile(input, output, &error);
    if (!ok) {
        return failed(error);
    }
    if (!WriteFileAtomically(argv[3], output, &error)) {
        return failed(error);
    }
    return 0;
}
