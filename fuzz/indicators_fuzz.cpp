// The two files of the indicator catalogue that come from outside: the raw-data file (any "*.BIN"
// the user picks) and the catalogue "Chart.ind". Every input goes to both readers: no crash, no
// hang, no unbounded memory, and a refused raw-data file leaves the engine as it was.
#include "TGS.h"
#include "TIndicators.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr size_t kMaxInput = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    kmx::TGS g;
    const double closes[] = {1.5, 2.5, 3.5};
    g.SetSeriesData("close", closes, 3);
    g.PrevClose = 9;
    if (!g.LoadCompiledData(bytes)) {
        if (g.BarCount() != 3 || g.PrevClose != 9 || g.FindSeries("close")->Values()[2] != 3.5) {
            std::abort();
        }
    }

    kmx::TIndicators catalogue;
    catalogue.AddIndicator("KEEP", "");
    if (catalogue.ReadXml(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())))) {
        // What was read writes and reads back to the same catalogue.
        kmx::TIndicators again;
        if (!again.ReadXml(catalogue.WriteXml()) || again.WriteXml() != catalogue.WriteXml()) {
            std::abort();
        }
    } else if (catalogue.Count() != 1 || catalogue.GetItem(0)->SName != "KEEP") {
        std::abort();
    }
    return 0;
}
