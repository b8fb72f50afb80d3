#pragma once
// VARIANT, BSTR and SAFEARRAY of the original interfaces as one small value type. A property
// with several values reads as an array of variants; octet strings as a byte array.
#include <orvlib/wintypes.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct IDispatch;

using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_ARRAY = 0x2000;

// Days since 1899-12-30, the fraction being the time of day (the OLE automation date).
using DATE = double;

class Variant {
public:
    struct Date {
        DATE value;
        bool operator==(Date const&) const = default;
    };
    using Bytes = std::vector<BYTE>;
    using Array = std::vector<Variant>;
    using Value = std::variant<std::monostate, std::int32_t, std::int64_t, bool, Date,
                               std::u16string, Bytes, Array, std::shared_ptr<IDispatch>>;

    Variant() = default;
    Variant(std::int32_t v) : m_v(v) {}
    Variant(std::int64_t v) : m_v(v) {}
    Variant(bool v) : m_v(v) {}
    Variant(Date v) : m_v(v) {}
    Variant(std::u16string v) : m_v(std::move(v)) {}
    Variant(char16_t const* v) : m_v(std::u16string(v)) {}
    Variant(Bytes v) : m_v(std::move(v)) {}
    Variant(Array v) : m_v(std::move(v)) {}
    Variant(std::shared_ptr<IDispatch> v) : m_v(std::move(v)) {}

    VARTYPE vt() const;
    bool empty() const { return std::holds_alternative<std::monostate>(m_v); }
    Value const& value() const { return m_v; }

    template <class T> bool is() const { return std::holds_alternative<T>(m_v); }
    template <class T> T const& get() const { return std::get<T>(m_v); }
    template <class T> T const* getIf() const { return std::get_if<T>(&m_v); }

    std::u16string const* bstr() const { return getIf<std::u16string>(); }
    std::int32_t const* lVal() const { return getIf<std::int32_t>(); }
    std::int64_t const* llVal() const { return getIf<std::int64_t>(); }
    bool const* boolVal() const { return getIf<bool>(); }
    Array const* array() const { return getIf<Array>(); }
    Bytes const* bytes() const { return getIf<Bytes>(); }
    std::shared_ptr<IDispatch> pdispVal() const;

    void clear() { m_v = std::monostate{}; }
    bool operator==(Variant const& other) const { return m_v == other.m_v; }

private:
    Value m_v;
};
using VARIANT = Variant;

inline void VariantInit(VARIANT* v) {
    v->clear();
}
inline HRESULT VariantClear(VARIANT* v) {
    v->clear();
    return 0;
}

// 64-bit 100 ns counts since 1601 (FILETIME, AD's large-integer dates) and variant dates.
constexpr std::int64_t kFileTime1970 = 116444736000000000LL;
DATE FileTimeToVariantDate(std::int64_t fileTime);
std::int64_t VariantDateToFileTime(DATE date);
