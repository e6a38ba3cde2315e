/*
 * Registers functions under lower-cased names. A name's position in FNames is its slot, which also
 * indexes FDatas and FSlots, and FIndex maps each name to that slot. Lookups lower-case the query,
 * so any spelling of a registered name finds the same slot.
 */
#include "TFunclist.h"

#include "FormulaText.h"

namespace kmx {

void TFunclist::AddFunction(const std::string& name, const std::string& data, TFuncHandler handler, TGS* engine)
{
    // Checked before the duplicate test, so at the limit a duplicate is dropped without a message;
    // kMaxNames is below kSlots, which keeps every slot index in range.
    if (Count() >= kMaxNames) {
        return;
    }
    std::string lower = formula::AsciiLower(name);
    if (FIndex.count(lower) != 0) {
        if (OnMessage) {
            OnMessage("函数表已存在:" + name);
        }
        return;
    }
    // Taken before the push, so the new name, its data and its slot share one index.
    const int slot = Count();
    FIndex.emplace(lower, slot);
    FNames.push_back(std::move(lower));
    FDatas.push_back(data);
    FSlots[static_cast<size_t>(slot)] = TFuncRef{handler, engine};
}

TFuncRef TFunclist::FindFunction(std::string_view name) const
{
    if (name.empty()) {
        return {};
    }
    auto it = FIndex.find(formula::AsciiLower(name));
    if (it == FIndex.end()) {
        return {};
    }
    return FSlots[static_cast<size_t>(it->second)];
}

bool TFunclist::Contains(std::string_view name) const
{
    return FIndex.count(formula::AsciiLower(name)) != 0;
}

void TFunclist::GetNames(std::vector<std::string>& list) const
{
    list = FNames;
}

} // namespace kmx
