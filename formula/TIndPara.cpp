/*
 * Converts an indicator parameter to and from its formula INPUT line, and finds a parameter by
 * name with case ignored. GetInputLine writes the arguments as range start, range end, default and
 * value. SetInputLine reads them back in that same order, so a round trip keeps those fields.
 */
#include "TIndPara.h"

#include "FormulaText.h"

namespace kmx {

const TPropertyTable& TIndPara::StaticProperties()
{
    static const TPropertyTable table{KMX_PROP(TIndPara, SName),   KMX_PROP(TIndPara, STitle),
                                      KMX_PROP(TIndPara, VRangeS), KMX_PROP(TIndPara, VRangeE),
                                      KMX_PROP(TIndPara, Value),   KMX_PROP(TIndPara, VDefault),
                                      KMX_PROP(TIndPara, Remark)};
    return table;
}

std::string TIndPara::GetInputLine() const
{
    return SName + ":=INPUT(" + VRangeS + "," + VRangeE + "," + VDefault + "," + Value + ");";
}

void TIndPara::SetInputLine(std::string_view line)
{
    // Without ":=" the whole trimmed line becomes the name.
    const size_t assign = line.find(":=");
    SName = std::string(formula::Trim(line.substr(0, assign)));
    STitle = SName;
    // Fields are filled in this order. For example, "N:=INPUT(1,100,12,14);" gives VRangeS 1,
    // VRangeE 100, VDefault 12 and Value 14. Missing arguments stay empty, and arguments past the
    // fourth are dropped.
    std::string* const pieces[] = {&VRangeS, &VRangeE, &VDefault, &Value};
    for (std::string* piece : pieces) {
        piece->clear();
    }
    const size_t open = line.find('(');
    if (open == std::string_view::npos) {
        return;
    }
    std::string_view args = line.substr(open + 1);
    args = args.substr(0, args.find(')'));
    for (std::string* piece : pieces) {
        const size_t comma = args.find(',');
        *piece = std::string(formula::Trim(args.substr(0, comma)));
        if (comma == std::string_view::npos) {
            break;
        }
        args.remove_prefix(comma + 1);
    }
}

TIndPara* FindParameter(const TIndParas& parameters, std::string_view name)
{
    const std::string wanted = formula::AsciiLower(name);
    for (int i = 0; i < parameters.Count(); ++i) {
        if (formula::AsciiLower(parameters.Items(i)->SName) == wanted) {
            return parameters.Items(i);
        }
    }
    return nullptr;
}

} // namespace kmx
