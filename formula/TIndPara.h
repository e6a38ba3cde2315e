#pragma once

#include "TCollectionEx.h"
#include "TCollectionItemEx.h"

#include <string>
#include <string_view>

namespace kmx {

// One parameter of a catalogue indicator: its name, title, range, current and default value and a
// remark, all kept as text (UTF-8) exactly as the user typed them.
class TIndPara : public TCollectionItemEx
{
    KMX_RECORD(TIndPara)
public:
    std::string SName;
    std::string STitle;
    std::string VRangeS;
    std::string VRangeE;
    std::string Value;
    std::string VDefault;
    std::string Remark;

    // The parameter as a formula line: "NAME:=INPUT(lower,upper,default,value);".
    std::string GetInputLine() const;
    // Fills the parameter from an INPUT line: name and title from the text before ":=", the four
    // arguments between the parentheses in order (missing ones read as empty).
    void SetInputLine(std::string_view line);
};

// The parameters of one indicator, in the order the formula declares them.
class TIndParas : public TCollectionExOf<TIndPara>
{
public:
    TIndParas() : TCollectionExOf<TIndPara>("TIndParas") {}
};

// The parameter whose name equals name ignoring case, null when there is none.
TIndPara* FindParameter(const TIndParas& parameters, std::string_view name);

} // namespace kmx
