#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kmx {

// One named series of the formula engine: a fixed block of kCapacity doubles, allocated once and
// zero-filled, of which the first Count are valid. Feeding and computing never reallocate, so a
// pointer to Values stays valid for the life of the series.
class Tbian
{
public:
    static constexpr int kCapacity = 20000;
    // The feeding operations accept at most this many values.
    static constexpr int kMaxCount = kCapacity - 1;

    Tbian(std::string name, int count);

    std::string Name; // lower case
    int Count = 0;
    double* Values() { return FValues.get(); }
    const double* Values() const { return FValues.get(); }

    // Takes name, count and the counted values of another series.
    void CopyFrom(const Tbian& other);
    // Takes count values from an array (count is clamped to the capacity).
    void Load(const double* values, int count);
    // Index of value in a series sorted ascending (exact match), -1 when absent.
    int FindIndex(double value) const;

private:
    struct FreeDeleter
    {
        void operator()(double* p) const { std::free(p); }
    };
    std::unique_ptr<double[], FreeDeleter> FValues;
};

// An ordered list of series with lookup by lower-case name. The list owns its series.
class TSeriesList
{
public:
    Tbian* Find(std::string_view lowerName) const;
    // Adds a series; a series of the same name already present is shadowed for Find until removed.
    Tbian* Add(std::unique_ptr<Tbian> series);
    void Clear();
    int Size() const { return static_cast<int>(FItems.size()); }
    Tbian* At(int index) const { return FItems[static_cast<size_t>(index)].get(); }
    bool Empty() const { return FItems.empty(); }

private:
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::vector<std::unique_ptr<Tbian>> FItems;
    std::unordered_map<std::string, Tbian*, NameHash, std::equal_to<>> FIndex;
};

} // namespace kmx
