#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kmx {

// Kinds of persistent property that take part in the record encoding.
enum class TPropKind : uint8_t
{
    Int8,     // 1 byte
    UInt8,    // 1 byte
    Int16,    // 2 bytes
    UInt16,   // 2 bytes
    Int32,    // 4 bytes
    UInt32,   // 4 bytes
    Int64,    // 8 bytes
    Enum,     // 4 bytes: low 8 bits of the ordinal, zero-extended; a C++ enum member
    Bool,     // 4 bytes, encoded as an enumeration with ordinal 0 or 1
    Double,   // 8 bytes IEEE 754
    DateTime, // 8 bytes IEEE 754: days since 1899-12-30, fraction = time of day
    Single,   // 4 bytes IEEE 754
    Text,     // signed 32-bit length N, then N bytes (GBK byte string, kept exactly)
    WideText, // signed 32-bit count N, then N UTF-16LE units
};

bool IsOrdinalKind(TPropKind kind);
bool IsFloatKind(TPropKind kind);
bool IsTextKind(TPropKind kind);

class TRecord;

// One persistent property of a record class: its exact name, its kind and how to reach the member
// in an instance.
struct TPropInfo
{
    std::string_view name;
    TPropKind kind;
    void* (*address)(TRecord* record);
};

// The persistent properties of one record class and of its ancestors, kept in wire order: sorted
// by name, bytes compared after AND-ing each with 0xDF, a name sorting before any longer name it
// begins. Built once per class.
class TPropertyTable
{
public:
    TPropertyTable(std::initializer_list<TPropInfo> own, const TPropertyTable* base = nullptr);

    const std::vector<TPropInfo>& WireOrder() const { return props_; }
    size_t Count() const { return props_.size(); }
    // Case-insensitive look-up by name; null when the class has no such property.
    const TPropInfo* Find(std::string_view name) const;

    // The ordering rule of the wire: negative, zero or positive like strcmp.
    static int CompareNames(std::string_view a, std::string_view b);

private:
    std::vector<TPropInfo> props_;
};

// Base of every record: a class whose persistent state is exactly its property table. Records are
// encoded and decoded by TSerializer from that table.
class TRecord
{
public:
    virtual ~TRecord() = default;
    virtual const TPropertyTable& Properties() const = 0;
    // Class name as the design names it ("TCustBillItem"), used in log lines and path names.
    virtual const char* ClassName() const = 0;

    // Generic access by property, for look-ups, sorting, the dataset bridge and the INI form.
    int64_t GetOrdinal(const TPropInfo& prop) const;
    double GetFloat(const TPropInfo& prop) const;
    std::string GetText(const TPropInfo& prop) const;      // text kinds; wide text as UTF-8
    void SetOrdinal(const TPropInfo& prop, int64_t value); // integer, enumeration and Boolean kinds
    void SetFloat(const TPropInfo& prop, double value);    // float kinds
    void SetText(const TPropInfo& prop, std::string_view value);

    // A property's value as text whatever its kind (numbers in their shortest form); "" when the
    // record has no such property.
    std::string GetPropAsText(std::string_view name) const;
    // Sets the text property `name`; false when there is none of a text kind.
    bool SetTextProp(std::string_view name, std::string_view value);

    // Copies every persistent property of ordinal, float and text kinds by name into `dest`,
    // skipping names in `except` (case-insensitive) and names `dest` does not have.
    void AssignTo(TRecord& dest, const std::vector<std::string>& except = {}) const;
    void AssignFrom(const TRecord& source, const std::vector<std::string>& except = {})
    {
        source.AssignTo(*this, except);
    }

protected:
    TRecord() = default;
    TRecord(const TRecord&) = default;
    TRecord& operator=(const TRecord&) = default;
};

namespace detail {

template <typename T>
struct MemberPointer;
template <typename C, typename M>
struct MemberPointer<M C::*>
{
    using Class = C;
    using Type = M;
};

template <typename M>
constexpr TPropKind DeduceKind()
{
    if constexpr (std::is_same_v<M, bool>) {
        return TPropKind::Bool;
    } else if constexpr (std::is_enum_v<M>) {
        return TPropKind::Enum;
    } else if constexpr (std::is_same_v<M, int8_t>) {
        return TPropKind::Int8;
    } else if constexpr (std::is_same_v<M, uint8_t>) {
        return TPropKind::UInt8;
    } else if constexpr (std::is_same_v<M, int16_t>) {
        return TPropKind::Int16;
    } else if constexpr (std::is_same_v<M, uint16_t>) {
        return TPropKind::UInt16;
    } else if constexpr (std::is_same_v<M, int32_t>) {
        return TPropKind::Int32;
    } else if constexpr (std::is_same_v<M, uint32_t>) {
        return TPropKind::UInt32;
    } else if constexpr (std::is_same_v<M, int64_t>) {
        return TPropKind::Int64;
    } else if constexpr (std::is_same_v<M, double>) {
        return TPropKind::Double;
    } else if constexpr (std::is_same_v<M, float>) {
        return TPropKind::Single;
    } else if constexpr (std::is_same_v<M, std::string>) {
        return TPropKind::Text;
    } else if constexpr (std::is_same_v<M, std::u16string>) {
        return TPropKind::WideText;
    } else {
        static_assert(sizeof(M) == 0, "member type has no record encoding");
    }
}

template <auto Member>
void* MemberAddress(TRecord* record)
{
    using C = typename MemberPointer<decltype(Member)>::Class;
    return &(static_cast<C*>(record)->*Member);
}

} // namespace detail

// A property entry for member `Member` named `name`; the kind follows from the member's type.
template <auto Member>
constexpr TPropInfo MakeProp(std::string_view name)
{
    using M = typename detail::MemberPointer<decltype(Member)>::Type;
    static_assert(!std::is_enum_v<M> || sizeof(M) == sizeof(int32_t), "record enumerations are int-sized");
    return TPropInfo{name, detail::DeduceKind<M>(), &detail::MemberAddress<Member>};
}

// A TDateTime property: a double member of days since 1899-12-30.
template <auto Member>
constexpr TPropInfo MakeDateTimeProp(std::string_view name)
{
    using M = typename detail::MemberPointer<decltype(Member)>::Type;
    static_assert(std::is_same_v<M, double>, "a TDateTime property is a double");
    return TPropInfo{name, TPropKind::DateTime, &detail::MemberAddress<Member>};
}

} // namespace kmx

// Declares a property whose name is the member's own name: KMX_PROP(TCustBillItem, usedMrg).
#define KMX_PROP(Class, member) ::kmx::MakeProp<&Class::member>(#member)
#define KMX_PROP_DT(Class, member) ::kmx::MakeDateTimeProp<&Class::member>(#member)

// In a record class: declares the class name, the property table and the Properties override.
#define KMX_RECORD(Class)                                                                                              \
public:                                                                                                                \
    static const ::kmx::TPropertyTable& StaticProperties();                                                            \
    const ::kmx::TPropertyTable& Properties() const override                                                           \
    {                                                                                                                  \
        return StaticProperties();                                                                                     \
    }                                                                                                                  \
    const char* ClassName() const override                                                                             \
    {                                                                                                                  \
        return #Class;                                                                                                 \
    }                                                                                                                  \
                                                                                                                       \
private:
