#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kmx {

class TGS;

// The argument strings of one call: lower case outside text literals, unused slots empty.
inline constexpr int kMaxCallArgs = 20;
using TFuncArgs = std::array<std::string, kMaxCallArgs>;

// A built-in function. name is the variable that receives the result (lower case, never empty),
// funcName the called name (lower case). Returns false on failure, with ErrorText set where the
// function has a text for it.
using TFuncHandler = bool (*)(TGS& engine, const std::string& name, const std::string& funcName, const TFuncArgs& args);

// A handler together with the engine it runs on; empty for names known without a handler.
struct TFuncRef
{
    TFuncHandler Handler = nullptr;
    TGS* Engine = nullptr;
    explicit operator bool() const { return Handler != nullptr; }
};

// The function table of a formula engine: registered names (lower case, looked up without regard
// to case) with a parallel list of data strings and 400 handler slots. At most 396 names are taken.
class TFunclist
{
public:
    static constexpr int kSlots = 400;
    static constexpr int kMaxNames = 396;

    // Shown texts (a name registered twice); the engine forwards them to its own sink.
    std::function<void(const std::string&)> OnMessage;

    // Registers name (lower-cased). A name already present keeps its first registration and the
    // message "函数表已存在:" + name is shown; beyond kMaxNames the call is ignored.
    void AddFunction(const std::string& name, const std::string& data, TFuncHandler handler, TGS* engine);
    // The handler of a name; empty for an empty, unknown or non-callable name.
    TFuncRef FindFunction(std::string_view name) const;
    // True when the name is registered, with or without a handler.
    bool Contains(std::string_view name) const;
    // The registered names, lower case, in registration order.
    void GetNames(std::vector<std::string>& list) const;
    int Count() const { return static_cast<int>(FNames.size()); }

private:
    std::vector<std::string> FNames;
    std::vector<std::string> FDatas;
    std::array<TFuncRef, kSlots> FSlots{};
    std::unordered_map<std::string, int> FIndex;
};

} // namespace kmx
