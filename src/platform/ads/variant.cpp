/*
 * Maps each alternative Variant holds to its VARTYPE tag. Converts between FILETIME counts and OLE
 * automation dates by moving the origin to 1899-12-30 and scaling by 100 ns units per day.
 */
#include "platform/ads/variant.h"

#include <cmath>

namespace {
// 1899-12-30 as a FILETIME count, and one day in 100 ns units.
constexpr std::int64_t kFileTime1899 = 94353120000000000LL;
constexpr double kTicksPerDay = 864000000000.0;
} // namespace

VARTYPE Variant::vt() const {
    struct Visitor {
        VARTYPE operator()(std::monostate) const { return VT_EMPTY; }
        VARTYPE operator()(std::int32_t) const { return VT_I4; }
        VARTYPE operator()(std::int64_t) const { return VT_I8; }
        VARTYPE operator()(bool) const { return VT_BOOL; }
        VARTYPE operator()(Date) const { return VT_DATE; }
        VARTYPE operator()(std::u16string const&) const { return VT_BSTR; }
        // Octet strings report as VT_ARRAY | VT_UI1 and arrays of variants as VT_ARRAY |
        // VT_VARIANT.
        VARTYPE operator()(Bytes const&) const { return VT_ARRAY | VT_UI1; }
        VARTYPE operator()(Array const&) const { return VT_ARRAY | VT_VARIANT; }
        VARTYPE operator()(std::shared_ptr<IDispatch> const&) const { return VT_DISPATCH; }
    };
    return std::visit(Visitor{}, m_v);
}

std::shared_ptr<IDispatch> Variant::pdispVal() const {
    auto p = getIf<std::shared_ptr<IDispatch>>();
    return p ? *p : nullptr;
}

DATE FileTimeToVariantDate(std::int64_t fileTime) {
    // Example: kFileTime1899 + 864000000000 gives 1.0, one day after the origin; counts before
    // 1899-12-30 give negative dates.
    return static_cast<double>(fileTime - kFileTime1899) / kTicksPerDay;
}

std::int64_t VariantDateToFileTime(DATE date) {
    // Rounds to the nearest 100 ns unit instead of truncating the product.
    return kFileTime1899 + static_cast<std::int64_t>(std::llround(date * kTicksPerDay));
}
