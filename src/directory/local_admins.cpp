// The local Administrators group: its name on this machine, and whether an account is in it.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>

#include "core/status_codes.h"
#include "directory/local_paths.h"
#include "directory/text.h"
#include "platform/ads/account_lookup.h"
#include "platform/ads/adsi.h"
#include "platform/ads/process_token.h"
#include "platform/security/winsec.h"
#include "platform/win/codepage.h"
#include "platform/win/lasterror.h"
#include "runtime/log.h"

#include <vector>

namespace {

// Capacity, in characters, of the account and domain name buffers in both lookups.
constexpr DWORD kNameChars = 1025;
constexpr char kAdministratorsNameFailed[] =
    "Cannot get name of local Administrators group.  AllocateAndInitializeSid failed.";

// The SID of the machine's own account `account`: the name is looked up under this computer
// only, so a domain account that happens to share it is someone else. Empty when none.
std::vector<BYTE> LocalAccountSid(char const* account) {
    // Prefixing the computer name makes LookupAccountNameA resolve the machine's own account only.
    std::string name = WideToAnsi(OrvSysInfo::getComputerName().getKeyString().view());
    name += "\\";
    name += account;
    // A buffer of the largest possible SID size, so one call is enough for the SID. If the domain
    // name does not fit, the lookup fails and the result is empty.
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    std::vector<char> domain(kNameChars);
    DWORD sidSize = static_cast<DWORD>(sid.size()), domainSize = kNameChars;
    SID_NAME_USE use;
    if (!LookupAccountNameA(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(), &domainSize,
                            &use))
        return {};
    // Trimmed to the bytes actually written, so the comparison with a member's objectSid checks
    // exact length as well as content.
    sid.resize(sidSize);
    return sid;
}

} // namespace

// Answers false for empty input, for a bind failure and when the members cannot be read. Otherwise
// it compares SIDs through searchLocalAdminGroup. The group is whatever name the caller passes,
// and nothing here checks that it is Administrators.
bool OrvMan::isLocalUserLocalAdministrator(OrvString const& group, OrvString const& account) {
    char const* const tag = "OrvMan::isLocalUserLocalAdministrator";
    if (EmptyLocalRequest(group, account)) return false;
    LogInfo(tag, "OrvMan::isLocalUserLocalAdministrator dnQuery: %s", N(LocalGroupPath(group)));
    ComPtr<IADsGroup> localGroup;
    ComPtr<IADsMembers> members;
    if (BindLocalGroup(tag, "", group, localGroup) < 0 || localGroup->Members(members) < 0 ||
        !members)
        return false;
    return searchLocalAdminGroup(members, N(account));
}

bool OrvMan::searchLocalAdminGroup(std::shared_ptr<IADsMembers> const& members,
                                   char const* account) {
    char const* const tag = "OrvMan::searchLocalAdminGroup";
    std::vector<BYTE> sid = LocalAccountSid(account);
    if (sid.empty()) {
        LogInfo(tag, "OrvMan::searchLocalAdminGroup: %s is no account of this machine", account);
        return false;
    }
    ComPtr<IUnknown> unknown;
    ComPtr<IEnumVARIANT> walk;
    // Walks the members through IEnumVARIANT, fetching one at a time.
    HRESULT hr = members->get__NewEnum(unknown);
    if (hr >= 0) hr = QueryInterface(unknown, walk);
    if (hr < 0 || !walk) {
        LogInfo(tag,
                "OrvMan::searchLocalAdminGroup QueryInterface for IID_IEnumVARIANT FAILED - "
                "hr: 0x%x",
                static_cast<unsigned>(hr));
        return false;
    }
    for (;;) {
        VARIANT item;
        ULONG fetched = 0;
        hr = walk->Next(1, &item, &fetched);
        if (hr < 0) {
            LogInfo(tag, " IID_IEnumVARIANT->Next() FAILED - hr: 0x%x", static_cast<unsigned>(hr));
            return false;
        }
        // Fewer than one item fetched marks the end of the members, so the account is not in the
        // group.
        if (fetched != 1) return false;
        // Members are compared by SID: a member of another domain with the same account name
        // is not this machine's user.
        ComPtr<IADs> member;
        VARIANT memberSid;
        // A member whose SID cannot be read is skipped rather than ending the search.
        if (QueryInterface(item.pdispVal(), member) < 0 || !member ||
            member->Get(u"objectSid", memberSid) < 0)
            continue;
        auto const* bytes = memberSid.bytes();
        // Vector equality compares length and every byte.
        if (bytes && *bytes == sid) {
            LogInfo(tag,
                    "OrvMan::searchLocalAdminGroup: user %s is a member of Local Administrators "
                    "group",
                    account);
            return true;
        }
    }
}

// Builds the well-known builtin Administrators alias SID from two sub-authorities, the builtin
// domain and the admins alias. It then looks up the name this machine gives that SID.
OrvStatus OrvMan::getLocalAdministratorsGroupName(OrvString& name) {
    char const* const tag = "OrvMan::getLocalAdministratorsGroupName";
    OrvStatus status;
    name = OrvString();
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid)) {
        status.isWin32Error(GetLastError());
        status.appendText(OrvString(kAdministratorsNameFailed), OrvString());
        return status;
    }
    std::vector<char> account(kNameChars), domain(kNameChars);
    DWORD accountSize = kNameChars, domainSize = kNameChars;
    int use = 0;
    BOOL found = LookupAccountSidA(nullptr, sid, account.data(), &accountSize, domain.data(),
                                   &domainSize, &use);
    // The error is taken before FreeSid, which could otherwise overwrite the thread's last error.
    DWORD err = found ? 0 : GetLastError();
    FreeSid(sid);
    if (!found) {
        status.isWin32Error(err);
        status.appendText(OrvString(kAdministratorsNameFailed), OrvString());
        return status;
    }
    name = OrvString(account.data());
    // An empty name is returned together with an error status, and is still logged.
    if (name.length() == 0)
        status.addError(ORV_ERR_ADMINISTRATORS_NAME_EMPTY, status_text::kAdministratorsNameEmpty,
                        OrvString());
    LogInfo(tag, "Administrators group: %s", N(name));
    return status;
}
