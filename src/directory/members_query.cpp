// Membership questions: nested membership, primary groups, a user's domain, direct members.
#include <orvlib/OrvMan.h>

#include "directory/OrvGroup.h"
#include "directory/dn_key.h"
#include "directory/members.h"
#include "directory/text.h"
#include "platform/ads/dnutil.h"
#include "platform/win/clock.h"
#include "runtime/log.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"

#include <set>
#include <string>
#include <vector>

namespace {

// An integer property; `fallback` when it is absent or unreadable. A constructed one is loaded
// on demand.
int IntegerOf(ComPtr<IADs> const& object, char16_t const* name, int fallback) {
    VARIANT value;
    HRESULT hr = object->Get(name, value);
    if (hr == E_ADS_PROPERTY_NOT_FOUND) {
        std::u16string wanted(name);
        VARIANT names;
        if (ADsBuildVarArrayStr(&wanted, 1, names) >= 0 && object->GetInfoEx(names, 0) >= 0)
            hr = object->Get(name, value);
    }
    // A value that is not an integer is treated like an absent one.
    if (hr < 0 || !value.lVal()) return fallback;
    return *value.lVal();
}

// The member's primaryGroupID; 0 for an object without one (not an account).
int PrimaryGroupId(OrvString const& memberDn) {
    ComPtr<IADs> member;
    // A member that cannot be bound has ID 0, so no primary-group test can match it.
    if (OrvGroup::getAdObject(nullptr, member, memberDn) < 0 || !member) return 0;
    return IntegerOf(member, u"primaryGroupID", 0);
}

// Domain parts are compared as DnKey keys, not as raw text.
std::string DomainKey(OrvString const& dn) {
    return DnKey(OrvString(ads::DomainDnOf(N(dn)).c_str()));
}

// Whether the group at `groupDn` is the primary group of an account whose primaryGroupID is
// `primaryGroupId` and whose domain has the key `memberDomain`.
bool IsPrimaryGroup(OrvString const& groupDn, int primaryGroupId, std::string const& memberDomain) {
    // Ordered so that the group is bound for its token only when the ID is nonzero and the domains
    // match. A failed token read gives 0, which can never equal a nonzero ID.
    return primaryGroupId != 0 && DomainKey(groupDn) == memberDomain &&
           OrvMan::getGroupPrimaryGroupToken(groupDn) == primaryGroupId;
}

} // namespace

OrvStatus IsDirectOrPrimaryMember(OrvString const& groupDn, OrvString const& memberDn,
                                  bool& member) {
    // The primary-group test runs only when the direct check succeeded and said no; a failed check
    // is returned as it is.
    OrvStatus status = OrvGroup::isSGMember(groupDn, memberDn, nullptr, member);
    if (status.isOK() && !member)
        member = IsPrimaryGroup(groupDn, PrimaryGroupId(memberDn), DomainKey(memberDn));
    return status;
}

OrvStatus OrvMan::isSGMember(OrvString const& memberDn, OrvString const& groupDn, bool& member) {
    member = false;
    OrvStatus status;
    // A primary group ID is a RID of the member's own domain, so only a group of that domain
    // can match it.
    int primaryGroupId = PrimaryGroupId(memberDn);
    std::string memberDomain = DomainKey(memberDn);
    // Breadth-first search over nested groups; `queued` stops a cycle such as A in B and B in A
    // from visiting a group twice.
    std::vector<OrvString> work{groupDn};
    std::string const memberKey = DnKey(memberDn);
    std::set<std::string> queued{DnKey(groupDn)};
    // An index loop is used because `work` grows while it is being walked.
    for (size_t i = 0; i < work.size(); ++i) {
        OrvRecordA members;
        status = getSGMembers(work[i], TESKAD_TYPE_ANY, members);
        // A group that cannot be listed ends the search with its error, and `member` stays false.
        if (status.isError()) return status;
        for (unsigned m = 0; m < members.entries(); ++m) {
            OrvRecord const& record = members.index(m);
            if (DnKey(record.getValueString()) == memberKey) {
                member = true;
                return status;
            }
            // Only groups have members to look through (contacts and computers list as 0).
            int code = record.getCode();
            // USER and code 0 are never queued; only group codes lead deeper.
            if (code == TESKAD_TYPE_USER || code == TESKAD_TYPE_ANY) continue;
            if (queued.insert(DnKey(record.getValueString())).second)
                work.push_back(record.getValueString());
        }
        // Each group reached, nested ones included, is also tested as the member's primary group
        // once its listed members have been checked.
        if (IsPrimaryGroup(work[i], primaryGroupId, memberDomain)) {
            member = true;
            return status;
        }
    }
    return status;
}

int OrvMan::getGroupPrimaryGroupToken(OrvString const& groupDn, OrvString const& user,
                                      OrvString const& password) {
    OrvCredentialScope credentials(s_GroupChangesTlsIndex, user, password);
    ComPtr<IADsGroup> group;
    HRESULT hr = OrvGroup::getAdObject(nullptr, group, groupDn);
    ComPtr<IADs> object;
    if (hr >= 0 && group) hr = QueryInterface(group, object);
    if (hr < 0 || !object) {
        LogInfo("OrvMan::getGroupPrimaryGroupToken", "%s %s 0x%X",
                "Cannot see SecurityGroup members; no bind to object", N(groupDn),
                static_cast<unsigned>(hr));
        return 0;
    }
    return IntegerOf(object, u"primaryGroupToken", 0);
}

int OrvMan::getGroupPrimaryGroupToken(OrvString const& groupDn) {
    return getGroupPrimaryGroupToken(groupDn, OrvString(), OrvString());
}

int OrvMan::getDomainUserInDomainGroup(OrvString const& user, OrvString const& groupPath) {
    char const* const tag = "OrvMan::getDomainUserInDomainGroup";
    ComPtr<IADsGroup> group;
    // `groupPath` is bound as a complete ADsPath with the thread's default credentials.
    HRESULT hr = ADsGetObject(groupPath.w_str(), group);
    if (hr < 0 || !group) {
        LogInfo(tag, " ADsGetObject FAILED BindPathForGroup: %s hr: 0x%x", N(groupPath),
                static_cast<unsigned>(hr));
        LogInfo(tag, "%s %s", "Cannot Find member; no bind to group", N(groupPath));
        return 0;
    }
    BOOL found = FALSE;
    if (group->IsMember(u"WinNT://" + std::u16string(user.view()), found) < 0) return 0;
    if (found) LogInfo(tag, "User %s found in %s", N(user), N(groupPath));
    return found ? 1 : 0;
}

OrvStatus OrvMan::IsUserInDomain(OrvString const& principalName, bool& inDomain) {
    inDomain = false;
    OrvRecord current;
    OrvStatus status = findCurrentDomain(current);
    if (status.isError()) {
        LogInfo("OrvMan::IsUserInDomain", "Cannot find current domain for user %s in %s",
                N(principalName), N(current.getValueString()));
        return status;
    }
    std::u16string name(principalName.view());
    size_t at = name.rfind(u'@');
    // A name with no "@" is reported as not in the domain, with an OK status.
    if (at == std::u16string::npos) return status;
    OrvString domainDn = OrvString(name.substr(at + 1)).convertDnsDn();
    domainDn.toUpper();
    OrvString currentDn(current.getValueString());
    currentDn.toUpper();
    // The domain itself or one below it: a child's DN ends in "," + its parent's. A DN that
    // merely holds the current one ("...,DC=TEST,DC=OTHER") is another domain.
    std::u16string_view domain = domainDn.view(), mine = currentDn.view();
    inDomain = !mine.empty() && domain.size() >= mine.size() &&
               domain.substr(domain.size() - mine.size()) == mine &&
               (domain.size() == mine.size() || domain[domain.size() - mine.size() - 1] == u',');
    return status;
}

void OrvMan::setTickCount(DWORD start, bool elapsed, DWORD& ticks) {
    DWORD now = GetTickCount();
    // With `elapsed` the result is the ticks since `start`; otherwise it is the current tick
    // count.
    ticks = elapsed ? now - start : now;
}

void OrvMan::logTickTotal(DWORD ticks) {
    LogInfo("OrvMan::logTickTotal", "Total time: %d, function: %s, ", static_cast<int>(ticks),
            "getUserMemberInfo");
}

bool OrvMan::findMemberInGroup(OrvString const& memberDn, OrvString const& groupDn) {
    unsigned long start = InitLogTime();
    bool found = false;
    std::string group(N(groupDn));
    OrvString domainDn(ads::DomainDnOf(group).c_str());
    ComPtr<IDirectorySearch> search;
    // The search runs from the root of the group's own domain, found from the group's DN.
    if (OrvGroup::getAdObject(nullptr, search, domainDn) >= 0 && search) {
        std::u16string filter =
            OrvString(
                ("(&(objectClass=group)(distinguishedName=" + ads::EscapeFilterValue(group) + "))")
                    .c_str())
                .w_str();
        std::u16string names[] = {u"distinguishedName", u"member"};
        ADS_SEARCH_HANDLE handle = 0;
        if (search->ExecuteSearch(filter, names, 2, &handle) >= 0) {
            // Rows are walked until one holds the member; a row with no member column is skipped.
            for (HRESULT hr = search->GetFirstRow(handle); hr == S_OK && !found;
                 hr = search->GetNextRow(handle)) {
                ADS_SEARCH_COLUMN column;
                if (search->GetColumn(handle, u"member", &column) < 0) continue;
                for (ADSVALUE const& value : column.pADsValues)
                    if (SameDn(OrvString(value.DNString), memberDn)) found = true;
                // Each column read is freed before the next row is fetched.
                search->FreeColumn(&column);
            }
            search->CloseSearchHandle(handle);
        }
    }
    if (IsLog())
        LogInfo("OrvMan::findMemberInGroup", "time: %d, function: %s",
                static_cast<int>(InitLogTime() - start), "findMemberInGroup");
    return found;
}
