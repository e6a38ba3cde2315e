/*
 * Declares the message record that is filled through the property table in its .cpp.
 */
#pragma once

#include "TCollectionItemEx.h"

#include <cstdint>
#include <string>

namespace kmx {

// A message from the dealer.
class TMailItem : public TCollectionDBItem
{
    // Connects the class to StaticProperties, which must list any new field.
    KMX_RECORD(TMailItem)

public:
    int32_t FId = 0;
    double dt = 0; // TDateTime
    std::string mailfrom;
    std::string mailto;
    std::string subject;
    std::string content;
    double dtStart = 0; // TDateTime
    double dtEnd = 0;   // TDateTime
    int32_t cType = 0;
    std::string remark;
    int32_t itype = 0;
    int32_t sendok = 0;
    int32_t state = 0;
};

} // namespace kmx
