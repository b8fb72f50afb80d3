// Whether an account belongs to a local group, directly or through one domain group in it.
#include <orvlib/OrvMan.h>

#include "directory/local_paths.h"
#include "directory/text.h"
#include "platform/ads/adsi.h"
#include "runtime/log.h"

// Asks IsMember with the member's WinNT path first. Only when that does not say yes does it search
// the groups held directly in the local group.
bool OrvMan::isLocalMember(OrvString const& group, OrvString const& member) {
    char const* const tag = "OrvMan::isLocalMember";
    if (EmptyLocalRequest(group, member)) return false;
    LogInfo(tag, "OrvMan::isLocalMember dnQuery: %s", N(LocalGroupPath(group)));
    ComPtr<IADsGroup> localGroup;
    if (BindLocalGroup(tag, " ", group, localGroup) < 0) return false;
    BOOL found = FALSE;
    HRESULT hr = localGroup->IsMember(std::u16string(LocalMemberPath(member).view()), found);
    // A failed IsMember is not final; it falls through to the nested search.
    if (hr >= 0 && found) return true;
    // One level of nesting: the groups inside the local group, not their groups.
    OrvStringA groupsInLocalGroupAdsPath;
    findGroupListinLocalGroup(localGroup, groupsInLocalGroupAdsPath);
    for (unsigned i = 0; i < groupsInLocalGroupAdsPath.entries(); ++i) {
        LogInfo(tag, "OrvMan::isLocalMember inside groupsInLocalGroupAdsPath");
        // Only a result of 1 counts as found; any other value goes on to the next group.
        if (getDomainUserInDomainGroup(member, groupsInLocalGroupAdsPath.index(i)) == 1)
            return true;
    }
    return false;
}

// Collects the ADsPath of each member that exposes both IADsGroup and IADs, skipping all other
// members. The list is cleared first, so a failure leaves it empty or holding what was gathered so
// far.
void OrvMan::findGroupListinLocalGroup(std::shared_ptr<IADsGroup> const& group, OrvStringA& list) {
    list.clear();
    ComPtr<IADsMembers> members;
    if (!group || group->Members(members) < 0 || !members) return;
    ComPtr<IUnknown> unknown;
    ComPtr<IEnumVARIANT> walk;
    if (members->get__NewEnum(unknown) < 0 || QueryInterface(unknown, walk) < 0) return;
    for (;;) {
        VARIANT item;
        ULONG fetched = 0;
        // Any result other than S_OK ends the walk and keeps what was collected. That includes
        // S_FALSE at the end and any error.
        if (walk->Next(1, &item, &fetched) != S_OK || fetched != 1) return;
        ComPtr<IDispatch> dispatch = item.pdispVal();
        ComPtr<IADsGroup> memberGroup;
        ComPtr<IADs> memberObject;
        if (!dispatch || QueryInterface(dispatch, memberGroup) < 0 ||
            QueryInterface(dispatch, memberObject) < 0)
            continue;
        std::u16string path;
        if (memberObject->get_ADsPath(path) >= 0) list.insert(OrvString(path.c_str()));
    }
}
