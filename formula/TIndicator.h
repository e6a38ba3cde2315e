#pragma once

#include "TIndPara.h"
#include "TIndSerie.h"

#include <string>

namespace kmx {

// One indicator of the chart's catalogue: name, title, group, window, formula program, remark and
// its parameters. Texts are UTF-8, the encoding of the formula engine and of the catalogue file;
// program and remark hold lines each ended by CR LF.
class TIndicator : public TCollectionItemEx
{
    KMX_RECORD(TIndicator)
public:
    std::string GroupName;
    std::string SName;
    std::string STitle;
    bool MainWin = false; // drawn in the price window
    std::string SProgram;
    std::string Remark; // lines beginning with "*"
    TIndParas Parameters;
    TIndSeries Serieses;

    // Copies every property and the contents of both collections.
    void Assign(const TIndicator& source);

    // The text a chart compiles: name and title headers, one INPUT line per parameter, the program.
    std::string GetProgramText() const;
    // The text the configuration dialog edits: the headers with group and window, the INPUT lines,
    // the program and the remark.
    std::string GetFullText() const;
    // Replaces parameters, series descriptions, program and remark by what text declares; header
    // lines set name, title, group and window. The name stays when text has no TECHNAME line.
    void SetFullText(std::string_view text);
};

} // namespace kmx
