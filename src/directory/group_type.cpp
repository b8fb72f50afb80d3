// Changing the scope and kind of an existing group in place.
#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "platform/ads/adsi.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>

namespace {

// OR'd into every type written, so each type this code writes has this bit set.
constexpr std::uint32_t kSecurityEnabled = 0x80000000u;
// Mask that keeps only the scope bits of a groupType value for the comparison below.
constexpr std::int32_t kScopeBits = 0xE;

// Put only changes the cached property, and SetInfo commits it to the directory. A failing Put is
// returned without calling SetInfo.
HRESULT WriteType(ComPtr<IADs> const& group, std::int32_t type) {
    HRESULT hr = group->Put(u"groupType", VARIANT(type));
    return hr < 0 ? hr : group->SetInfo();
}

} // namespace

OrvStatus OrvMan::setSGType(OrvString const& dn, TESKAD_TYPE groupType) {
    char const* const tag = "OrvMan::setSGType";
    OrvStatus status;
    ComPtr<IADs> group;
    HRESULT hr = OrvGroup::getAdObject(nullptr, group, dn);
    std::u16string cls;
    if (hr >= 0 && group) hr = group->get_Class(cls);
    // Any object whose class is not "group" is refused with E_INVALIDARG before anything is read
    // or written.
    if (hr >= 0 && cls != u"group") hr = E_INVALIDARG;
    VARIANT value;
    if (hr >= 0) hr = group->Get(u"groupType", value);
    std::int32_t const* current = hr >= 0 ? value.lVal() : nullptr;
    // A failed step reports its own code; a read that gave no value is reported as E_FAIL.
    if (hr < 0 || !current) {
        status.isError(hr < 0 ? hr : E_FAIL);
        status.appendText(OrvString("Cannot change the type of group"), dn);
        return status;
    }
    // The cast through unsigned sets the top bit without signed arithmetic, so as an int32 the
    // result is negative.
    auto const want =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(groupType) | kSecurityEnabled);
    // Already of the wanted type: returns a status with no error and writes nothing.
    if (*current == want) return status;
    LogInfo(tag, "groupType of %s: 0x%X to 0x%X", N(dn), static_cast<unsigned>(*current),
            static_cast<unsigned>(want));
    // Global and domain local scopes change into each other only by way of universal.
    std::int32_t from = *current & kScopeBits;
    std::int32_t to = want & kScopeBits;
    if ((from == TESKAD_TYPE_GROUP_GLOBAL && to == TESKAD_TYPE_GROUP_DOMAINLOCAL) ||
        (from == TESKAD_TYPE_GROUP_DOMAINLOCAL && to == TESKAD_TYPE_GROUP_GLOBAL)) {
        // If this intermediate write fails, the final write is skipped and the failure is
        // reported. If the final write fails after it, the group is left universal.
        hr = WriteType(group, static_cast<std::int32_t>(TESKAD_TYPE_GROUP_UNIV | kSecurityEnabled));
    }
    if (hr >= 0) hr = WriteType(group, want);
    if (status.isError(hr)) status.appendText(OrvString("Cannot change the type of group"), dn);
    return status;
}
