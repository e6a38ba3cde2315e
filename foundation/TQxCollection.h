#pragma once

#include "TQuoteRecord.h"
#include "TQxCollectionItem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kmx {

class TDataSet;

// A self-managed list of TQxCollectionItem records: a switchable re-entrant lock, update
// notifications, sorting by any property, keyed look-up and a quote hook. It owns its items.
class TQxCollection
{
public:
    using ItemFactory = std::function<std::unique_ptr<TQxCollectionItem>()>;

    TQxCollection(ItemFactory factory, std::string className);
    virtual ~TQxCollection();
    TQxCollection(const TQxCollection&) = delete;
    TQxCollection& operator=(const TQxCollection&) = delete;

    const std::string& ClassName() const { return className_; }
    std::string GetNamePath() const { return className_; }

    uint8_t AllowDuplicates = 0;
    uint8_t UseLock = 1;
    uint8_t Sorted = 0;
    std::string SortProperty;
    int UpdateCount() const { return updateCount_; }
    int32_t NextItemId() const { return nextItemId_; }

    // Called by Update when assigned, with the changed item or null for "many changed".
    std::function<void(TQxCollection& sender, TQxCollectionItem* item)> OnUpdate;

    int Count() const { return static_cast<int>(items_.size()); }
    TQxCollectionItem* Items(int index) const { return items_[static_cast<size_t>(index)].get(); }
    int IndexOf(const TQxCollectionItem* item) const;

    // Creates an item of the collection's class, appends it, gives it the next ItemId, then calls
    // Added and Changed.
    TQxCollectionItem* Add();
    // Add, then move the new item to `index`.
    TQxCollectionItem* Insert(int index);
    void Delete(int index);
    // Within BeginUpdate/EndUpdate, frees the items from the last to the first.
    void Clear();
    // Moves an item to another position.
    void Move(int from, int to);

    // Look-up of an item whose property `propertyName` equals `value` (case-insensitive text
    // comparison). Unsorted: scans everything and returns the last match, index 0 when none.
    // Sorted: sorts first when the property is not the sort property, then binary search; when
    // nothing matches, index is the insertion point.
    bool Find(std::string_view propertyName, std::string_view value, int& index, TQxCollectionItem*& item);
    // Find; when a match exists and duplicates are not allowed, null. Otherwise inserts a new item
    // at the found index and sets its text property to value.
    TQxCollectionItem* AddKeyed(std::string_view propertyName, std::string_view value);
    // Sorts ascending by the property (quicksort, not stable) and sets Sorted.
    virtual void Sort(std::string_view propertyName);
    // Integers and floats numerically, texts case-insensitively; another kind or a missing
    // property compares equal.
    virtual int Compare(const TQxCollectionItem& a,
                        const TQxCollectionItem& b,
                        bool ascending,
                        std::string_view propertyName) const;

    // Under the lock: optionally clears, then decodes items from data[0, size) until its end.
    // Stops at the first item that fails (false); the items before it stay, and the failing item
    // stays added with what it read. Re-sorted afterwards when Sorted.
    virtual bool ReadFromBuf(const char* data, size_t size, bool clearFirst);
    // Under the lock: encodes the items one after another; the first that does not fit ends the
    // loop with false. `written` is the total that fitted.
    virtual bool WriteToBuf(char* buffer, size_t capacity, size_t& written);
    // Every item encoded one after another.
    std::string WriteAll();

    // Dataset bridge.
    virtual bool LoadFromDataSet(TDataSet& dataSet);
    virtual bool SaveToDataSet(TDataSet& dataSet);

    // Replaces the items by copies of the source's items.
    void Assign(const TQxCollection& source);

    // Quote hook; the quote stream's observers override it.
    virtual void OnTick(const TQuoteRecord& quote) {}

    virtual void BeginUpdate() { ++updateCount_; }
    virtual void EndUpdate();
    void Changed();

    void Lock()
    {
        if (UseLock) {
            lock_.lock();
        }
    }
    void Unlock()
    {
        if (UseLock) {
            lock_.unlock();
        }
    }

protected:
    virtual void Added(TQxCollectionItem* item) {}
    virtual void Update(TQxCollectionItem* item);

private:
    friend class TQxCollectionItem;
    void quickSort(int low, int high, std::string_view propertyName);

    ItemFactory factory_;
    std::string className_;
    std::vector<std::unique_ptr<TQxCollectionItem>> items_;
    std::recursive_mutex lock_;
    int updateCount_ = 0;
    int32_t nextItemId_ = 0;
};

// Holds a collection's lock for a scope (only when its UseLock is set).
class TQxLock
{
public:
    explicit TQxLock(TQxCollection& collection) : collection_(collection) { collection_.Lock(); }
    ~TQxLock() { collection_.Unlock(); }
    TQxLock(const TQxLock&) = delete;
    TQxLock& operator=(const TQxLock&) = delete;

private:
    TQxCollection& collection_;
};

// A TQxCollection whose items are of class Item.
template <class Item>
class TQxCollectionOf : public TQxCollection
{
public:
    explicit TQxCollectionOf(std::string className)
        : TQxCollection([] { return std::make_unique<Item>(); }, std::move(className))
    {}
    Item* Items(int index) const { return static_cast<Item*>(TQxCollection::Items(index)); }
    Item* Add() { return static_cast<Item*>(TQxCollection::Add()); }
    Item* Insert(int index) { return static_cast<Item*>(TQxCollection::Insert(index)); }
    Item* AddKeyed(std::string_view propertyName, std::string_view value)
    {
        return static_cast<Item*>(TQxCollection::AddKeyed(propertyName, value));
    }
    bool Find(std::string_view propertyName, std::string_view value, int& index, Item*& item)
    {
        TQxCollectionItem* found = nullptr;
        bool ok = TQxCollection::Find(propertyName, value, index, found);
        item = static_cast<Item*>(found);
        return ok;
    }
};

} // namespace kmx
