// Compiles and runs arbitrary formula text over a small series: no crash, no hang, no unbounded
// memory, whatever the text.
#include "TGS.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr size_t kMaxText = 2048;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxText) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The input series live in one engine for the whole session and are restored before every
    // input, since a program may write into them.
    static kmx::TGS owner;
    static const double closes[] = {0.191, 0.382, 0.5, 0.618, 0.809, 1.0, 1.0, -2.5};
    static const double dates[] = {20120101, 20120101, 20120102, 20120103, 20120104, 20120105, 20120106, 0};
    static const double times[] = {1010, 1011, 1012, 1013, 1014, 1015, 2400, -1};
    const struct
    {
        const char* Name;
        const double* Values;
        int Count;
    } inputs[] = {{"date", dates, 8}, {"time", times, 8}, {"close", closes, 8}, {"open", closes + 1, 7}};
    for (const auto& input : inputs) {
        if (kmx::Tbian* series = owner.FindSeries(input.Name)) {
            series->Load(input.Values, input.Count);
        } else {
            owner.SetSeriesData(input.Name, input.Values, input.Count);
        }
    }
    kmx::TGS g(&owner);
    if (g.CompileText(text)) {
        g.AddSeriesValue("close", true, 3.0);
        g.Run();
        for (const std::string& line : g.OutList) {
            g.ParseColor(line);
        }
    }
    return 0;
}
