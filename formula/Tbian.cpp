/*
 * Implements the fixed-size engine series and the owning list that indexes them by name.
 */
#include "Tbian.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kmx {

// Count is clamped, so 25000 becomes 20000 and -5 becomes 0. The whole block is zero-filled, so
// values past Count read as 0.
Tbian::Tbian(std::string name, int count)
    : Name(std::move(name)), Count(std::clamp(count, 0, kCapacity)),
      // calloc leaves the pages of an unused tail untouched, so many short series stay cheap.
      FValues(static_cast<double*>(std::calloc(kCapacity, sizeof(double))))
{
    if (!FValues) {
        throw std::bad_alloc();
    }
}

void Tbian::CopyFrom(const Tbian& other)
{
    if (&other == this) {
        return;
    }
    Name = other.Name;
    Count = other.Count;
    std::memcpy(FValues.get(), other.FValues.get(), sizeof(double) * static_cast<size_t>(Count));
}

void Tbian::Load(const double* values, int count)
{
    Count = std::clamp(count, 0, kCapacity);
    if (Count > 0) {
        std::memmove(FValues.get(), values, sizeof(double) * static_cast<size_t>(Count));
    }
}

int Tbian::FindIndex(double value) const
{
    const double* begin = FValues.get();
    const double* end = begin + Count;
    // Requires values sorted ascending. For example, in {1, 3, 5} the value 3 gives 1 and the
    // value 4 gives -1.
    const double* it = std::lower_bound(begin, end, value);
    if (it == end || *it != value) {
        return -1;
    }
    return static_cast<int>(it - begin);
}

Tbian* TSeriesList::Find(std::string_view lowerName) const
{
    auto it = FIndex.find(lowerName);
    return it == FIndex.end() ? nullptr : it->second;
}

Tbian* TSeriesList::Add(std::unique_ptr<Tbian> series)
{
    Tbian* raw = series.get();
    FItems.push_back(std::move(series));
    // emplace leaves an existing entry, so Find keeps returning the first series added under a
    // name. The name is used as given, not lowered.
    FIndex.emplace(raw->Name, raw);
    return raw;
}

void TSeriesList::Clear()
{
    FIndex.clear();
    FItems.clear();
}

} // namespace kmx
