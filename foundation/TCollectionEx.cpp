/*
 * Owns records made by a factory and moves them to and from byte strings, files and caller
 * buffers. Add and Insert create each record and set its back-pointer; each record decodes itself,
 * and the collection advances by the byte count each decode reports. The stream, buffer and
 * WriteAll paths hold the recursive lock; Add, Insert, Delete and Clear take none, so callers use
 * Lock or Mutex around them.
 */
#include "TCollectionEx.h"

#include "AtomicFile.h"
#include "DebugLog.h"

#include <fstream>
#include <iterator>

namespace kmx {

TCollectionEx::TCollectionEx(ItemFactory factory, std::string className)
    : factory_(std::move(factory)), className_(std::move(className))
{}

TCollectionEx::~TCollectionEx() = default;

TCollectionItemEx* TCollectionEx::Add()
{
    items_.push_back(factory_());
    items_.back()->collection_ = this;
    return items_.back().get();
}

TCollectionItemEx* TCollectionEx::Insert(int index)
{
    auto item = factory_();
    item->collection_ = this;
    TCollectionItemEx* raw = item.get();
    // Negative indices insert at the front; with 3 items Insert(7) appends at position 3.
    size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return raw;
}

void TCollectionEx::Delete(int index)
{
    if (index >= 0 && index < Count()) {
        items_.erase(items_.begin() + index);
    }
}

void TCollectionEx::Clear()
{
    while (!items_.empty()) {
        items_.pop_back();
    }
}

// Compares pointers, so only an item held here matches; anything else gives -1.
int TCollectionEx::IndexOf(const TCollectionItemEx* item) const
{
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == item) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool TCollectionEx::LoadFromStream(const std::string& stream)
{
    std::lock_guard guard(lock_);
    size_t offset = 0;
    while (offset < stream.size()) {
        TCollectionItemEx* item = Add();
        size_t consumed = 0;
        // A failing or zero-length decode removes its item again, so only the records decoded
        // before it stay.
        if (!item->ReadObjectFromBuf(stream.data() + offset, stream.size() - offset, consumed) || consumed == 0) {
            items_.pop_back();
            return false;
        }
        offset += consumed;
    }
    return true;
}

bool TCollectionEx::LoadFromFile()
{
    std::ifstream in(FileName, std::ios::binary);
    if (!in) {
        // A missing file is not an error.
        return true;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadFromStream(content);
}

std::string TCollectionEx::WriteAll()
{
    std::lock_guard guard(lock_);
    std::string bytes;
    for (const auto& item : items_) {
        item->WriteToStream(bytes);
    }
    return bytes;
}

bool TCollectionEx::SaveToFile(std::string* errorText)
{
    return WriteFileAtomically(FileName, WriteAll(), errorText);
}

bool TCollectionEx::ReadFromBuf(const char* data, size_t size, bool insertAtFront, bool clearFirst)
{
    std::lock_guard guard(lock_);
    if (clearFirst) {
        Clear();
    }
    size_t offset = 0;
    while (offset < size) {
        // With insertAtFront each record goes to index 0, so records A, B, C end up as C, B, A
        // ahead of existing items.
        TCollectionItemEx* item = insertAtFront ? Insert(0) : Add();
        size_t consumed = 0;
        // A record without properties consumes nothing; stopping there keeps the loop finite.
        if (!item->ReadObjectFromBuf(data + offset, size - offset, consumed) || consumed == 0) {
            return false;
        }
        offset += consumed;
    }
    return true;
}

bool TCollectionEx::WriteToBuf(char* buffer, size_t capacity, size_t& written)
{
    std::lock_guard guard(lock_);
    written = 0;
    for (const auto& item : items_) {
        size_t one = 0;
        // Each item gets only the space left after those before it.
        if (!item->WriteObjectToBuf(buffer + written, capacity - written, one)) {
            WriteLogFmt("%s  %s  Not enough buf  Count: %d  maxlen: %d)", className_.c_str(), "WriteToBuf", Count(),
                        static_cast<int>(capacity));
            return false;
        }
        written += one;
    }
    return true;
}

} // namespace kmx
