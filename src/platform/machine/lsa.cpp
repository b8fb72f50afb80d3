/*
 * Serves the LSA account-rights calls from the account_right table of the machine store, which
 * holds one row per SID and right name. LsaOpenPolicy hands out handles that are keys in a
 * process-wide table recording the access that was asked for. Each rights call first checks its
 * handle through Granted, then turns the binary SID into text with SidText and the right names
 * into the platform's spelling with KnownRights, and only after that touches the store. Changes
 * run in one write session in ChangeRights. LsaEnumerateAccountRights returns one malloc'd block,
 * which LsaFreeMemory releases.
 */
#include "platform/machine/lsa.h"

#include "platform/machine/machine_db.h"
#include "platform/security/sid.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"
#include "platform/win/no_destructor.h"
#include "platform/win/winerror.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The account rights and privileges the platform knows, in the case it writes them.
constexpr char const* kRightNames[] = {
    "SeAssignPrimaryTokenPrivilege",
    "SeAuditPrivilege",
    "SeBackupPrivilege",
    "SeBatchLogonRight",
    "SeChangeNotifyPrivilege",
    "SeCreateGlobalPrivilege",
    "SeCreatePagefilePrivilege",
    "SeCreatePermanentPrivilege",
    "SeCreateSymbolicLinkPrivilege",
    "SeCreateTokenPrivilege",
    "SeDebugPrivilege",
    "SeDenyBatchLogonRight",
    "SeDenyInteractiveLogonRight",
    "SeDenyNetworkLogonRight",
    "SeDenyRemoteInteractiveLogonRight",
    "SeDenyServiceLogonRight",
    "SeEnableDelegationPrivilege",
    "SeImpersonatePrivilege",
    "SeIncreaseBasePriorityPrivilege",
    "SeIncreaseQuotaPrivilege",
    "SeIncreaseWorkingSetPrivilege",
    "SeInteractiveLogonRight",
    "SeLoadDriverPrivilege",
    "SeLockMemoryPrivilege",
    "SeMachineAccountPrivilege",
    "SeManageVolumePrivilege",
    "SeNetworkLogonRight",
    "SeProfileSingleProcessPrivilege",
    "SeRelabelPrivilege",
    "SeRemoteInteractiveLogonRight",
    "SeRemoteShutdownPrivilege",
    "SeRestorePrivilege",
    "SeSecurityPrivilege",
    "SeServiceLogonRight",
    "SeShutdownPrivilege",
    "SeSyncAgentPrivilege",
    "SeSystemEnvironmentPrivilege",
    "SeSystemProfilePrivilege",
    "SeSystemtimePrivilege",
    "SeTakeOwnershipPrivilege",
    "SeTcbPrivilege",
    "SeTimeZonePrivilege",
    "SeTrustedCredManAccessPrivilege",
    "SeUndockPrivilege",
};

// Open policies are table entries: a handle never points at memory.
struct PolicyTable {
    Mutex lock;
    // Maps each open handle value to the access it was opened with. Closing erases the entry, so a
    // closed handle fails Granted.
    std::map<std::uintptr_t, ACCESS_MASK> open GUARDED_BY(lock);
    // This is the value LsaOpenPolicy hands out next; each call adds 4 to it.
    std::uintptr_t next GUARDED_BY(lock) = 0x50000000;
};

PolicyTable& Policies() {
    static NoDestructor<PolicyTable> table;
    return *table;
}

NTSTATUS Granted(LSA_HANDLE policy, ACCESS_MASK needed) {
    PolicyTable& t = Policies();
    MutexGuard guard(t.lock);
    auto it = t.open.find(reinterpret_cast<std::uintptr_t>(policy));
    if (it == t.open.end()) return STATUS_INVALID_HANDLE;
    // Every bit of `needed` must have been asked for at open. For example, a handle opened with
    // POLICY_LOOKUP_NAMES alone fails a call needing POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES
    // with STATUS_ACCESS_DENIED.
    return (it->second & needed) == needed ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
}

std::optional<std::string> SidText(PSID account) {
    if (!account) return std::nullopt;
    auto head = static_cast<BYTE const*>(account);
    // Only the first two bytes are read before the length is known. Byte 1 is the sub-authority
    // count, and a count above the maximum is refused before it can size the read.
    if (head[0] != sec::Sid::kRevision || head[1] > sec::Sid::kMaxSubAuthorities)
        return std::nullopt;
    // The span is eight header bytes plus four per sub-authority, so a SID with four
    // sub-authorities spans 8 + 16 = 24 bytes.
    auto sid = sec::Sid::fromBytes(std::span<BYTE const>(head, 8 + 4 * std::size_t(head[1])));
    if (!sid) return std::nullopt;
    return sid->toString();
}

// The platform's spelling of a right name; null for a name it does not know.
char const* KnownRight(LSA_UNICODE_STRING const& name) {
    // Length counts bytes, so an odd length cannot hold whole UTF-16 characters and is refused.
    if (!name.Buffer || name.Length % 2) return nullptr;
    std::string text = WideToAnsi(std::u16string_view(name.Buffer, name.Length / 2));
    for (char const* known : kRightNames)
        if (AsciiIEquals(text, known)) return known;
    return nullptr;
}

// The platform's spelling of each right named; STATUS_NO_SUCH_PRIVILEGE for one it does not
// know.
NTSTATUS KnownRights(LSA_UNICODE_STRING const* rights, ULONG count,
                     std::vector<char const*>& names) {
    for (ULONG i = 0; i < count; ++i) {
        char const* known = KnownRight(rights[i]);
        // The first unknown name ends the call. Nothing has been written by then, because the
        // store is touched only after every name is known.
        if (!known) return STATUS_NO_SUCH_PRIVILEGE;
        names.push_back(known);
    }
    return STATUS_SUCCESS;
}

enum class Change { Add, Remove, RemoveAll };

NTSTATUS ChangeRights(std::string const& sid, std::vector<char const*> const& names,
                      Change change) {
    DWORD err = 0;
    auto store = MachineDb::Current(err);
    if (!store) return STATUS_INTERNAL_DB_ERROR;
    MachineDb::Session session(*store, true);
    if (!session.Ok()) return STATUS_INTERNAL_DB_ERROR;
    sqlite3* db = session.Handle();
    // A removal needs the SID to hold at least one right already, so removing from an unknown SID
    // reports not found instead of succeeding with no effect. Ok tells a false Step apart from a
    // query error.
    if (change != Change::Add) {
        // An account the policy holds nothing for is unknown to it.
        Statement any(db, "SELECT 1 FROM account_right WHERE sid = ? LIMIT 1");
        if (!any.Bind(1, sid).Step())
            return any.Ok() ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_INTERNAL_DB_ERROR;
    }
    if (change == Change::RemoveAll) {
        // RemoveAll is only ever passed an empty list, so this delete is the whole change.
        Statement del(db, "DELETE FROM account_right WHERE sid = ?");
        del.Bind(1, sid).Step();
        if (!del.Ok()) return STATUS_INTERNAL_DB_ERROR;
    }
    for (char const* name : names) {
        // INSERT OR IGNORE lets a right that is already held count as added without an error. A
        // delete of a right that is not held also succeeds. Every error returns before Commit.
        Statement st(db, change == Change::Add
                             ? "INSERT OR IGNORE INTO account_right(sid, right_name) VALUES (?, ?)"
                             : "DELETE FROM account_right WHERE sid = ? AND right_name = ?");
        st.Bind(1, sid).Bind(2, name).Step();
        if (!st.Ok()) return STATUS_INTERNAL_DB_ERROR;
    }
    return session.Commit() ? STATUS_SUCCESS : STATUS_INTERNAL_DB_ERROR;
}

NTSTATUS Rights(std::string const& sid, std::vector<std::string>& out) {
    out.clear();
    DWORD err = 0;
    auto store = MachineDb::Current(err);
    if (!store) return STATUS_INTERNAL_DB_ERROR;
    MachineDb::Session session(*store, false);
    Statement st(session.Handle(),
                 "SELECT right_name FROM account_right WHERE sid = ? ORDER BY right_name");
    st.Bind(1, sid);
    while (st.Step())
        out.push_back(st.Text(0));
    return st.Ok() ? STATUS_SUCCESS : STATUS_INTERNAL_DB_ERROR;
}

} // namespace

NTSTATUS LsaOpenPolicy(LSA_UNICODE_STRING*, LSA_OBJECT_ATTRIBUTES*, ACCESS_MASK desiredAccess,
                       LSA_HANDLE* policy) {
    // The system name and object attributes are not used, and the access asked for is recorded as
    // granted without any check.
    if (!policy) return STATUS_INVALID_PARAMETER;
    PolicyTable& t = Policies();
    MutexGuard guard(t.lock);
    std::uintptr_t h = t.next;
    t.next += 4;
    t.open.emplace(h, desiredAccess);
    *policy = reinterpret_cast<LSA_HANDLE>(h);
    return STATUS_SUCCESS;
}

NTSTATUS LsaClose(LSA_HANDLE policy) {
    PolicyTable& t = Policies();
    MutexGuard guard(t.lock);
    // erase returns how many entries it removed, so a handle closed twice or never opened gives
    // STATUS_INVALID_HANDLE.
    return t.open.erase(reinterpret_cast<std::uintptr_t>(policy)) ? STATUS_SUCCESS
                                                                  : STATUS_INVALID_HANDLE;
}

NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, PSID account, LSA_UNICODE_STRING* rights,
                             ULONG count) {
    if (NTSTATUS s = Granted(policy, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES)) return s;
    auto sid = SidText(account);
    if (!sid) return STATUS_INVALID_SID;
    if (!rights || count == 0) return STATUS_INVALID_PARAMETER;
    std::vector<char const*> names;
    if (NTSTATUS s = KnownRights(rights, count, names)) return s;
    return ChangeRights(*sid, names, Change::Add);
}

NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, PSID account, BOOLEAN allRights,
                                LSA_UNICODE_STRING* rights, ULONG count) {
    if (NTSTATUS s = Granted(policy, POLICY_LOOKUP_NAMES)) return s;
    auto sid = SidText(account);
    if (!sid) return STATUS_INVALID_SID;
    if (allRights) return ChangeRights(*sid, {}, Change::RemoveAll);
    if (!rights || count == 0) return STATUS_INVALID_PARAMETER;
    std::vector<char const*> names;
    if (NTSTATUS s = KnownRights(rights, count, names)) return s;
    return ChangeRights(*sid, names, Change::Remove);
}

NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, PSID account, LSA_UNICODE_STRING** rights,
                                   ULONG* count) {
    // Once both output pointers are present they are cleared, so every later failure leaves them
    // null and zero.
    if (!rights || !count) return STATUS_INVALID_PARAMETER;
    *rights = nullptr;
    *count = 0;
    if (NTSTATUS s = Granted(policy, POLICY_LOOKUP_NAMES)) return s;
    auto sid = SidText(account);
    if (!sid) return STATUS_INVALID_SID;
    std::vector<std::string> names;
    if (NTSTATUS s = Rights(*sid, names)) return s;
    // A SID holding no rights is reported as not found, in the same way removal reports it.
    if (names.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
    // One block: the array, then each name's characters with a terminator.
    std::size_t bytes = names.size() * sizeof(LSA_UNICODE_STRING);
    std::vector<std::u16string> wide;
    for (auto const& n : names) {
        wide.push_back(AnsiToWide(n));
        bytes += (wide.back().size() + 1) * sizeof(WCHAR);
    }
    // One allocation holds everything, so a single LsaFreeMemory releases it. For example,
    // SeDebugPrivilege and SeTcbPrivilege need two array entries plus (16 + 1) × 2 = 34 and (14 +
    // 1) × 2 = 30 bytes of text.
    auto block = static_cast<BYTE*>(std::malloc(bytes));
    if (!block) return STATUS_NO_MEMORY;
    auto array = reinterpret_cast<LSA_UNICODE_STRING*>(block);
    auto text = reinterpret_cast<WCHAR*>(block + names.size() * sizeof(LSA_UNICODE_STRING));
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::memcpy(text, wide[i].c_str(), (wide[i].size() + 1) * sizeof(WCHAR));
        array[i].Buffer = text;
        array[i].Length = static_cast<USHORT>(wide[i].size() * sizeof(WCHAR));
        // Length counts bytes without the terminator and MaximumLength counts them with it; for 16
        // characters these are 32 and 34.
        array[i].MaximumLength = static_cast<USHORT>(array[i].Length + sizeof(WCHAR));
        text += wide[i].size() + 1;
    }
    *rights = array;
    *count = static_cast<ULONG>(names.size());
    return STATUS_SUCCESS;
}

NTSTATUS LsaFreeMemory(void* buffer) {
    // Frees what LsaEnumerateAccountRights allocated; std::free does nothing for a null pointer.
    std::free(buffer);
    return STATUS_SUCCESS;
}

ULONG LsaNtStatusToWinError(NTSTATUS status) {
    // Statuses are compared as unsigned 32-bit values, so the case labels can be written in hex.
    switch (static_cast<std::uint32_t>(status)) {
    case 0:
        return ERROR_SUCCESS;
    case 0xC0000022:
        return ERROR_ACCESS_DENIED;
    case 0xC0000008:
        return ERROR_INVALID_HANDLE;
    case 0xC000000D:
        return ERROR_INVALID_PARAMETER;
    case 0xC0000017:
        return ERROR_NOT_ENOUGH_MEMORY;
    case 0xC0000034:
        return ERROR_FILE_NOT_FOUND;
    case 0xC0000060:
        return 1313; // ERROR_NO_SUCH_PRIVILEGE
    case 0xC0000078:
        return ERROR_INVALID_SID;
    case 0xC0000158:
        return 1358; // ERROR_INTERNAL_DB_ERROR
    default:
        return 317; // ERROR_MR_MID_NOT_FOUND: no mapping, as on the original
    }
}
