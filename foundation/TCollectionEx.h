#pragma once

#include "TCollectionItemEx.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kmx {

// A collection of TCollectionItemEx records with a re-entrant lock and file and buffer
// persistence. It owns its items. Reading and writing buffers always take the lock.
class TCollectionEx
{
public:
    using ItemFactory = std::function<std::unique_ptr<TCollectionItemEx>()>;

    TCollectionEx(ItemFactory factory, std::string className);
    virtual ~TCollectionEx();
    TCollectionEx(const TCollectionEx&) = delete;
    TCollectionEx& operator=(const TCollectionEx&) = delete;

    const std::string& ClassName() const { return className_; }
    std::string FileName;

    int Count() const { return static_cast<int>(items_.size()); }
    TCollectionItemEx* Items(int index) const { return items_[static_cast<size_t>(index)].get(); }
    TCollectionItemEx* Add();
    TCollectionItemEx* Insert(int index);
    void Delete(int index);
    void Clear();
    int IndexOf(const TCollectionItemEx* item) const;

    // Decodes records from the whole file `FileName` one after another; a record that fails is
    // deleted again and loading stops (false). A missing file leaves the collection unchanged.
    virtual bool LoadFromFile();
    // The same over a stream's whole content.
    virtual bool LoadFromStream(const std::string& stream);
    // Writes every item, encoded one after another, as the whole content of `FileName`. The file
    // is replaced through a temporary file, so a crash never leaves it half written.
    virtual bool SaveToFile(std::string* errorText = nullptr);
    // Under the lock: optionally clears, then decodes items from data[0, size) until its end,
    // each added at the end (or at the front with insertAtFront). Stops at the first item that
    // fails (false); the items before it stay and the failing item stays added.
    virtual bool ReadFromBuf(const char* data, size_t size, bool insertAtFront, bool clearFirst);
    // Under the lock: encodes the items one after another into buffer; the first item that does
    // not fit in what is left ends the loop with false. `written` is the total that fitted.
    virtual bool WriteToBuf(char* buffer, size_t capacity, size_t& written);
    // Every item encoded one after another.
    std::string WriteAll();

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    std::recursive_mutex& Mutex() { return lock_; }

private:
    ItemFactory factory_;
    std::string className_;
    std::vector<std::unique_ptr<TCollectionItemEx>> items_;
    std::recursive_mutex lock_;
};

// A TCollectionEx whose items are of class Item.
template <class Item>
class TCollectionExOf : public TCollectionEx
{
public:
    explicit TCollectionExOf(std::string className)
        : TCollectionEx([] { return std::make_unique<Item>(); }, std::move(className))
    {}
    Item* Items(int index) const { return static_cast<Item*>(TCollectionEx::Items(index)); }
    Item* Add() { return static_cast<Item*>(TCollectionEx::Add()); }
    Item* Insert(int index) { return static_cast<Item*>(TCollectionEx::Insert(index)); }
};

// A TCollectionEx of TCollectionDBItem records; SaveToDataSet is part of the dataset bridge.
using TCollectionDBEx = TCollectionEx;

} // namespace kmx
