// Adding or removing one account right in the local security policy.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/machine/lsa.h"
#include "platform/win/heap.h"
#include "runtime/log.h"

#include <string>

namespace {

constexpr ACCESS_MASK kPolicyAccess = POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES; // 0x810

// Length excludes the terminator, and MaximumLength adds one WCHAR for the null that the u16string
// keeps after its data. A 19-character string gives 38 and 40. Buffer points into `text`, so the
// string must outlive the result.
LSA_UNICODE_STRING LsaString(std::u16string& text) {
    auto bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    return {bytes, static_cast<USHORT>(bytes + sizeof(WCHAR)), text.data()};
}

} // namespace

// A true `add` adds the right and a false one removes it. An empty account or right is refused
// before the policy is opened.
OrvStatus OrvMan::updateLocalRights(OrvString const& account, OrvString const& right, bool add) {
    char const* const tag = "OrvMan::updateLocalRights";
    OrvStatus status;
    if (account.length() == 0 || right.length() == 0) {
        status.addError(ORV_ERR_ACCOUNT_RIGHTS_MISSING, status_text::kAccountRightsMissing,
                        OrvString());
        return status;
    }
    // The policy is opened on this computer, named by its computer name.
    std::u16string computer(OrvSysInfo::getComputerName().getKeyString().view());
    LSA_UNICODE_STRING system = LsaString(computer);
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    NTSTATUS nt = LsaOpenPolicy(&system, &attributes, kPolicyAccess, &policy);
    if (nt != STATUS_SUCCESS) {
        status.isWin32Error(LsaNtStatusToWinError(nt));
        status.appendText(OrvString("Cannot open local security policy"), account);
        return status;
    }
    void* sid = nullptr;
    // If getSid fails, the policy is closed and getSid's status is returned as it is.
    status = getSid(account, sid);
    if (status.isError()) {
        LsaClose(policy);
        return status;
    }
    std::u16string name(right.view());
    LSA_UNICODE_STRING rights = LsaString(name);
    // FALSE removes only the listed right, not every right of the account.
    nt = add ? LsaAddAccountRights(policy, sid, &rights, 1)
             : LsaRemoveAccountRights(policy, sid, FALSE, &rights, 1);
    // getSid's process-heap buffer is freed here, on every path after the call.
    HeapFree(GetProcessHeap(), 0, sid);
    LsaClose(policy);
    // An account the policy holds nothing for has nothing to remove.
    if (nt != STATUS_SUCCESS && nt != STATUS_OBJECT_NAME_NOT_FOUND) {
        status.isWin32Error(LsaNtStatusToWinError(nt));
        status.appendText(OrvString("Cannot add or remove account rights"), right);
        LogInfo(tag, "%s %s 0x%x", "Cannot add or remove account rights", N(right),
                static_cast<unsigned>(nt));
    }
    return status;
}
