/*
 * Owns a vector of items made by the factory and keeps them in order. Add, Delete and EndUpdate
 * report through Changed, which reaches Update and OnUpdate only while no BeginUpdate is
 * outstanding. Find and AddKeyed scan linearly, or when Sorted binary-search the order Sort
 * produced; ReadFromBuf re-sorts after decoding to keep that order. Locked operations can call
 * each other because the mutex is recursive.
 */
#include "TQxCollection.h"

#include "TSerializer.h"
#include "TextCompare.h"

namespace kmx {

TQxCollection::TQxCollection(ItemFactory factory, std::string className)
    : factory_(std::move(factory)), className_(std::move(className))
{}

TQxCollection::~TQxCollection()
{
    // Items go without notifications: the owner is already being torn down.
    ++updateCount_;
    while (!items_.empty()) {
        items_.pop_back();
    }
}

int TQxCollection::IndexOf(const TQxCollectionItem* item) const
{
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == item) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TQxCollectionItem* TQxCollection::Add()
{
    auto item = factory_();
    item->collection_ = this;
    // The counter is only ever incremented, so an id is not reused after a Delete.
    item->itemId_ = nextItemId_++;
    TQxCollectionItem* raw = item.get();
    items_.push_back(std::move(item));
    Added(raw);
    Changed();
    return raw;
}

TQxCollectionItem* TQxCollection::Insert(int index)
{
    TQxCollectionItem* item = Add();
    // The new item is notified while still last, then moved; a negative index puts it first and
    // one past the end leaves it last.
    Move(Count() - 1, index);
    return item;
}

void TQxCollection::Move(int from, int to)
{
    if (from < 0 || from >= Count()) {
        return;
    }
    if (to < 0) {
        to = 0;
    }
    if (to >= Count()) {
        to = Count() - 1;
    }
    if (from == to) {
        return;
    }
    // `to` is a position after removal: A B C D with Move(0, 2) gives B C A D. No notification is
    // sent.
    auto item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
}

void TQxCollection::Delete(int index)
{
    if (index < 0 || index >= Count()) {
        return;
    }
    items_.erase(items_.begin() + index);
    Changed();
}

void TQxCollection::Clear()
{
    BeginUpdate();
    while (!items_.empty()) {
        items_.pop_back();
    }
    EndUpdate();
}

void TQxCollection::EndUpdate()
{
    // The count never drops below zero, and Changed fires only once it is back at zero.
    if (updateCount_ > 0) {
        --updateCount_;
    }
    Changed();
}

void TQxCollection::Changed()
{
    if (updateCount_ == 0) {
        Update(nullptr);
    }
}

void TQxCollection::Update(TQxCollectionItem* item)
{
    if (OnUpdate) {
        OnUpdate(*this, item);
    }
}

bool TQxCollection::Find(std::string_view propertyName, std::string_view value, int& index, TQxCollectionItem*& item)
{
    TQxLock guard(*this);
    item = nullptr;
    index = 0;
    if (!Sorted) {
        for (int i = 0; i < Count(); ++i) {
            // The scan goes on after a match: the last matching item wins.
            if (SameTextNoCase(Items(i)->GetPropAsText(propertyName), value)) {
                index = i;
                item = Items(i);
            }
        }
        return item != nullptr;
    }
    if (!SameTextNoCase(propertyName, SortProperty)) {
        // Searching on another property re-sorts the whole collection and makes that property the
        // new SortProperty.
        Sort(propertyName);
    }
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int c = CompareTextNoCase(Items(mid)->GetPropAsText(propertyName), value);
        if (c < 0) {
            low = mid + 1;
        } else if (c == 0) {
            index = mid;
            item = Items(mid);
            return true;
        } else {
            high = mid - 1;
        }
    }
    // The insertion point: for "a", "c", "e" and "d", mid 1 sets low to 2, mid 2 sets high to 1,
    // so index 2.
    index = low;
    return false;
}

TQxCollectionItem* TQxCollection::AddKeyed(std::string_view propertyName, std::string_view value)
{
    TQxLock guard(*this);
    int index = 0;
    TQxCollectionItem* found = nullptr;
    // Only AllowDuplicates equal to 1 permits a second item with the same key; unsorted, a new key
    // goes in at index 0.
    if (Find(propertyName, value, index, found) && AllowDuplicates != 1) {
        return nullptr;
    }
    TQxCollectionItem* item = Insert(index);
    item->SetTextProp(propertyName, value);
    return item;
}

int TQxCollection::Compare(const TQxCollectionItem& a,
                           const TQxCollectionItem& b,
                           bool ascending,
                           std::string_view propertyName) const
{
    // Each item's own property table is used; a property missing on either side compares equal.
    const TPropInfo* prop = a.Properties().Find(propertyName);
    const TPropInfo* propB = b.Properties().Find(propertyName);
    if (!prop || !propB) {
        return 0;
    }
    int result = 0;
    if (IsOrdinalKind(prop->kind)) {
        int64_t x = a.GetOrdinal(*prop);
        int64_t y = b.GetOrdinal(*propB);
        result = x < y ? -1 : (x > y ? 1 : 0);
    } else if (IsFloatKind(prop->kind)) {
        double x = a.GetFloat(*prop);
        double y = b.GetFloat(*propB);
        result = x < y ? -1 : (x > y ? 1 : 0);
    } else if (IsTextKind(prop->kind)) {
        result = CompareTextNoCase(a.GetText(*prop), b.GetText(*propB));
    }
    return ascending ? result : -result;
}

void TQxCollection::quickSort(int low, int high, std::string_view propertyName)
{
    while (low < high) {
        int i = low;
        int j = high;
        // The pivot is held as an item pointer, so it stays the same object while swaps move the
        // owning pointers around it.
        TQxCollectionItem* pivot = Items((low + high) / 2);
        do {
            while (Compare(*Items(i), *pivot, true, propertyName) < 0) {
                ++i;
            }
            while (Compare(*Items(j), *pivot, true, propertyName) > 0) {
                --j;
            }
            if (i <= j) {
                std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Only the left part recurses; the right part is taken by the next pass of the loop.
        if (low < j) {
            quickSort(low, j, propertyName);
        }
        low = i;
    }
}

void TQxCollection::Sort(std::string_view propertyName)
{
    TQxLock guard(*this);
    SortProperty = std::string(propertyName);
    if (Count() > 1) {
        quickSort(0, Count() - 1, SortProperty);
    }
    Sorted = 1;
}

bool TQxCollection::ReadFromBuf(const char* data, size_t size, bool clearFirst)
{
    TQxLock guard(*this);
    if (clearFirst) {
        Clear();
    }
    bool ok = true;
    size_t offset = 0;
    while (offset < size) {
        TQxCollectionItem* item = Add();
        size_t consumed = 0;
        // A record without properties consumes nothing; stopping there keeps the loop finite.
        if (!item->ReadFromBuf(data + offset, size - offset, consumed) || consumed == 0) {
            ok = false;
            break;
        }
        offset += consumed;
    }
    // Add appended the decoded items at the end, so this restores sort order.
    if (Sorted && !SortProperty.empty()) {
        Sort(SortProperty);
    }
    return ok;
}

bool TQxCollection::WriteToBuf(char* buffer, size_t capacity, size_t& written)
{
    TQxLock guard(*this);
    written = 0;
    for (const auto& item : items_) {
        size_t one = 0;
        if (!item->WriteToBuf(buffer + written, capacity - written, one)) {
            return false;
        }
        written += one;
    }
    return true;
}

std::string TQxCollection::WriteAll()
{
    TQxLock guard(*this);
    std::string bytes;
    for (const auto& item : items_) {
        TSerializer::Encode(*item, bytes);
    }
    return bytes;
}

void TQxCollection::Assign(const TQxCollection& source)
{
    TQxLock guard(*this);
    // Adding the copies inside BeginUpdate/EndUpdate gives one null-item notification instead of
    // one per item, though Added still runs for each; the copies get fresh ids and only this
    // collection is locked.
    BeginUpdate();
    while (!items_.empty()) {
        items_.pop_back();
    }
    for (const auto& sourceItem : source.items_) {
        TQxCollectionItem* item = Add();
        sourceItem->AssignTo(*item);
    }
    EndUpdate();
}

} // namespace kmx
