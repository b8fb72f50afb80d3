// The machine's own accounts, for tools.
#include <orvlib/OrvLocalAccounts.h>
#include <orvlib/OrvMan.h>

#include "platform/ads/account_names.h"
#include "platform/ads/netlocal.h"
#include "platform/machine/local_accounts.h"
#include "platform/machine/local_members.h"
#include "platform/machine/lsa.h"
#include "platform/security/sid.h"
#include "platform/win/codepage.h"
#include "platform/win/heap.h"
#include "platform/win/memory.h"
#include "platform/win/message.h"
#include "platform/win/winerror.h"

#include <span>

namespace {

// Reads only as many bytes as the SID's own header says. Byte 1 is the sub-authority count, and an
// 8-byte head comes before four bytes per sub-authority, so 5 sub-authorities span 8 + 20 = 28
// bytes. A null pointer gives nullopt.
std::optional<sec::Sid> SidAt(void const* sid) {
    if (!sid) return std::nullopt;
    auto head = static_cast<BYTE const*>(sid);
    return sec::Sid::readFrom(std::span<BYTE const>(head, 8 + 4 * std::size_t(head[1])));
}

} // namespace

// Creates an ordinary-privilege user on this machine, because the null server name means local.
// The NetUserAdd code is returned as is.
DWORD OrvLocalAccounts::addUser(std::string const& name, std::string const& password) {
    std::u16string wideName = AnsiToWide(name), widePassword = AnsiToWide(password);
    USER_INFO_1 info{};
    info.usri1_name = wideName.data();
    info.usri1_password = widePassword.data();
    info.usri1_priv = USER_PRIV_USER;
    DWORD rc = NetUserAdd(nullptr, 1, reinterpret_cast<BYTE*>(&info), nullptr);
    // The wide copy of the password is zeroed whether or not the add succeeded.
    SecureZeroMemory(widePassword.data(), widePassword.size() * sizeof(WCHAR));
    return rc;
}

DWORD OrvLocalAccounts::deleteUser(std::string const& name) {
    return NetUserDel(nullptr, AnsiToWide(name).c_str());
}

DWORD OrvLocalAccounts::addGroup(std::string const& name) {
    std::u16string wideName = AnsiToWide(name);
    LOCALGROUP_INFO_0 info{wideName.data()};
    return NetLocalGroupAdd(nullptr, 0, reinterpret_cast<BYTE*>(&info), nullptr);
}

DWORD OrvLocalAccounts::deleteGroup(std::string const& name) {
    return NetLocalGroupDel(nullptr, AnsiToWide(name).c_str());
}

// Each alias gets its members. An alias with no domain is shown under this computer's name.
DWORD OrvLocalAccounts::listGroups(std::vector<OrvLocalGroup>& out) {
    out.clear();
    std::vector<local::Account> groups;
    if (DWORD rc = local::ListAccounts(local::SidTypeAlias, groups)) return rc;
    std::string computer = ads::ThisComputerName();
    for (auto const& g : groups) {
        OrvLocalGroup group{g.domain.empty() ? computer : g.domain, g.name, g.sid, {}};
        std::vector<local::Member> members;
        // The first failing member lookup returns its code, and out keeps only the groups
        // completed before it.
        if (DWORD rc = local::GroupMembers(g.sid, members)) return rc;
        for (auto const& m : members)
            group.members.push_back({m.name, m.sid});
        out.push_back(std::move(group));
    }
    return ERROR_SUCCESS;
}

DWORD OrvLocalAccounts::listRights(std::string const& account, std::vector<std::string>& out) {
    out.clear();
    void* sid = nullptr;
    // Any failure to resolve the name is reported as ERROR_NONE_MAPPED, whatever getSid recorded.
    OrvStatus status = OrvMan::getSid(OrvString(account.c_str()), sid);
    if (status.isError()) return ERROR_NONE_MAPPED;
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    NTSTATUS nt = LsaOpenPolicy(nullptr, &attributes, POLICY_LOOKUP_NAMES, &policy);
    LSA_UNICODE_STRING* rights = nullptr;
    ULONG count = 0;
    if (nt == STATUS_SUCCESS) nt = LsaEnumerateAccountRights(policy, sid, &rights, &count);
    // The SID and the policy handle are released before the result is checked, so every path below
    // has already freed them.
    HeapFree(GetProcessHeap(), 0, sid);
    if (policy) LsaClose(policy);
    // An account the policy holds nothing for has no rights.
    if (nt == STATUS_OBJECT_NAME_NOT_FOUND) return ERROR_SUCCESS;
    if (nt != STATUS_SUCCESS) return LsaNtStatusToWinError(nt);
    for (ULONG i = 0; i < count; ++i)
        out.push_back(WideToAnsi(std::u16string_view(rights[i].Buffer, rights[i].Length / 2)));
    LsaFreeMemory(rights);
    return ERROR_SUCCESS;
}

std::string OrvLocalAccounts::sidText(void const* sid) {
    auto value = SidAt(sid);
    return value ? value->toString() : std::string();
}

// Frees the process-heap buffer that getSid hands out.
void OrvLocalAccounts::freeSid(void* sid) {
    HeapFree(GetProcessHeap(), 0, sid);
}

std::string OrvLocalAccounts::message(DWORD code) {
    char const* text = SystemMessageText(code);
    // A code with no system text gives, for example, "error 1234".
    return text ? text : "error " + std::to_string(code);
}
