// Ranged reads of "member", and the direct-membership test built on them.
#include "directory/group_ranges.h"

#include "directory/OrvGroup.h"
#include "directory/dn_key.h"
#include "directory/text.h"
#include "platform/ads/ranged.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <cstdio>

namespace {

// Values asked for per read in isSGMember; the server may return fewer, and the loop follows
// whatever range it names.
constexpr DWORD kMembershipBlock = 64;

bool IsMemberAttribute(std::string const& name) {
    // Drops everything from the first ';', so "member;range=0-63" and plain "member" both match,
    // ignoring case.
    std::string base = name.substr(0, name.find(';'));
    return AsciiIEquals(base, "member");
}

} // namespace

HRESULT ReadMemberRange(ComPtr<IDirectoryObject> const& group, DWORD low, DWORD size,
                        char const* tag, OrvString const& dn, MemberRange& out,
                        int* primaryGroupToken) {
    out = MemberRange();
    char name[260];
    // For low = 64 and size = 64 this asks for "member;range=64-127".
    std::snprintf(name, sizeof name, "member;range=%u-%u", static_cast<unsigned>(low),
                  static_cast<unsigned>(low + size - 1));
    LogDebug(tag, "Retrieving Group attributes: %s", name);
    std::vector<std::u16string> names{AnsiToWide(name)};
    if (primaryGroupToken) {
        *primaryGroupToken = 0;
        names.push_back(u"primaryGroupToken");
    }
    std::vector<ADS_ATTR_INFO> attrs;
    HRESULT hr = group->GetObjectAttributes(names, attrs);
    if (hr < 0) return hr;
    // Each returned attribute is told apart by its name, not by its position.
    for (ADS_ATTR_INFO const& attr : attrs) {
        std::string attrName = WideToAnsi(attr.pszAttrName);
        if (primaryGroupToken && AsciiIEquals(attrName, "primaryGroupToken")) {
            if (!attr.pADsValues.empty())
                *primaryGroupToken = static_cast<int>(attr.pADsValues[0].Integer);
            continue;
        }
        if (!IsMemberAttribute(attrName)) continue;
        out.found = true;
        LogDebug(tag, "Number of attribute values: %d, Block size: %d",
                 static_cast<int>(attr.dwNumValues), static_cast<int>(size));
        // More values than the requested size is rejected before any value is kept.
        if (attr.dwNumValues > size) {
            LogError(tag, "FAILED - unexpected value for pAttrInfo[0].dwNumValues: %d dn: %s",
                     static_cast<int>(attr.dwNumValues), N(dn));
            return E_UNEXPECTED;
        }
        for (ADSVALUE const& v : attr.pADsValues)
            out.values.push_back(OrvString(v.DNString));
        std::optional<ads::RangeSpec> range = ads::ParseRange(attrName);
        // A plain "member" holds every value; a range that does not continue from `low`, or
        // ends before it, cannot be followed.
        if (!range || !range->high) {
            out.last = true;
        } else if (range->low != low || *range->high < low) {
            LogError(tag, "FAILED - unexpected value for group members. dwRetrieved: %d dn: %s",
                     static_cast<int>(attr.dwNumValues), N(dn));
            return E_UNEXPECTED;
        } else {
            // For a request of 0-63 answered as "member;range=0-49", high = 49 and the caller's
            // next read starts at 50.
            out.high = *range->high;
        }
    }
    return S_OK;
}

OrvStatus OrvGroup::isSGMember(OrvString const& groupDn, OrvString const& memberDn,
                               OrvInstanceCredentials* instance, bool& member) {
    char const* const tag = "OrvGroup::isSGMember";
    OrvThread::InitComEx(tag);
    // Preset to false, so every early return below, error or not, reports "not a member".
    member = false;
    OrvStatus status;
    ComPtr<IDirectoryObject> group;
    HRESULT hr = getAdObject(instance, group, groupDn);
    // A bind that succeeds without an object is reported as E_FAIL.
    if (hr < 0 || !group) {
        LogError(tag, "OrvGroup::getAdObject(IID_IDirectoryObject FAILED to bind for dn: %s",
                 N(groupDn));
        status.isError(hr < 0 ? hr : E_FAIL);
        status.appendText(OrvString("Cannot see SecurityGroup members; no bind to object"),
                          groupDn);
        return status;
    }
    // Both sides are compared by DnKey rather than by raw DN text.
    std::string const memberKey = DnKey(memberDn);
    for (DWORD low = 0;;) {
        MemberRange range;
        hr = ReadMemberRange(group, low, kMembershipBlock, tag, groupDn, range);
        if (hr < 0) {
            status.isError(hr);
            status.appendText(OrvString("Cannot see SecurityGroup members"), groupDn);
            return status;
        }
        // No "member" values at all: either the group is empty (low 0) or the reads ran past the
        // end. Either way the answer is "not a member" with no error.
        if (!range.found) {
            if (low == 0)
                LogDebug(tag, "group has no members dwRetrieved: %d dn: %s", 0, N(groupDn));
            return status;
        }
        for (OrvString const& value : range.values)
            if (DnKey(value) == memberKey) {
                member = true;
                return status;
            }
        if (range.last) return status;
        // Continues right after the last index the server named, which may be below low +
        // kMembershipBlock.
        low = range.high + 1;
    }
}
