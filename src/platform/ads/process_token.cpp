/*
 * Provides the Win32 token and SID-lookup calls on top of the machine's join record and the
 * directory. runAs splits the record's run-as account into a domain and a name, and isLocal
 * decides whether that account belongs to the machine itself. OpenProcessToken turns this into a
 * SID: LocalSystem when there is no account, the machine SID with RID 1000 for a local account,
 * and a directory lookup otherwise. LookupAccountSidA walks the same cases back from a SID to a
 * name. fail and copyOut give results the Win32 last-error and buffer-size conventions.
 */
#include "platform/ads/process_token.h"

#include "platform/ads/account_names.h"
#include "platform/ads/environment.h"
#include "platform/ads/forest.h"
#include "platform/ads/netapi.h"
#include "platform/ads/syntax.h"
#include "platform/security/sid.h"
#include "platform/win/ascii.h"
#include "platform/win/lasterror.h"

namespace {

// The first local account of a machine, the one a process of a workgroup machine runs as.
constexpr std::uint32_t kFirstLocalRid = 1000;

struct RunAs {
    std::string domain, account;
};

std::optional<RunAs> runAs(ads::JoinRecord const& join) {
    std::string const& a = join.runAsAccount;
    if (a.empty()) return std::nullopt;
    // Either separator splits the name, so "DOM\bob" and "DOM/bob" both give domain DOM and
    // account bob; a name without a separator takes the NetBIOS domain.
    size_t sep = a.find_first_of("\\/");
    if (sep == std::string::npos) return RunAs{join.domainNetBios, a};
    return RunAs{a.substr(0, sep), a.substr(sep + 1)};
}

bool isLocal(ads::JoinRecord const& join, RunAs const& r) {
    // An unjoined machine (empty DNS domain) makes every account local; otherwise only a domain
    // equal to the computer name, compared without case, does.
    return join.domainDns.empty() || AsciiIEquals(r.domain, join.computerName);
}

BOOL fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

BOOL copyOut(std::string const& text, char* buffer, DWORD* size) {
    DWORD needed = static_cast<DWORD>(text.size() + 1);
    // A null or short buffer sets the size to what is needed, terminator included; success sets it
    // to the copied length without the terminator. For "bob", size 3 yields 4 and FALSE, and size
    // 10 yields 3 and TRUE.
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return FALSE;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    *size = needed - 1;
    return TRUE;
}

} // namespace

HANDLE GetCurrentThread() {
    // These are the pseudo-handle values; the token calls accept only these, compared by value.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}
HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

BOOL OpenThreadToken(HANDLE thread, DWORD, BOOL, HANDLE* token) {
    // Any handle other than this thread's pseudo-handle is rejected.
    if (token == nullptr || thread != GetCurrentThread()) return fail(ERROR_INVALID_HANDLE);
    *token = nullptr;
    std::vector<uint8_t> user;
    std::vector<std::vector<uint8_t>> groups;
    // A thread that is not impersonating yields ERROR_NO_TOKEN, which is how callers tell that the
    // thread acts as the process.
    if (!ThreadImpersonation(user, groups)) return fail(ERROR_NO_TOKEN);
    *token = CreateTokenHandle(std::move(user), std::move(groups), "User32  ");
    return *token ? TRUE : fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
    if (token == nullptr || process != GetCurrentProcess()) return fail(ERROR_INVALID_HANDLE);
    *token = nullptr;
    auto join = ads::CurrentJoinRecord();
    if (!join) return fail(ERROR_NO_SUCH_USER);
    auto who = runAs(*join);
    std::optional<sec::Sid> sid;
    if (!who) {
        sid = sec::Sid(5, {18}); // the machine itself: LocalSystem
    } else if (isLocal(*join, *who)) {
        if (auto machine = sec::Sid::fromString(join->machineDomainSid))
            sid = machine->withRid(kFirstLocalRid);
    } else {
        sid = ads::SidOfAccount(ads::JoinedBinding(), who->domain + "\\" + who->account);
    }
    if (!sid) return fail(ERROR_NO_SUCH_USER);
    *token = CreateTokenHandle(sid->bytes(), {}, "User32  ");
    return *token ? TRUE : fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL LookupAccountSidA(char const*, PSID psid, char* name, DWORD* nameSize, char* domain,
                       DWORD* domainSize, int* use) {
    if (psid == nullptr || nameSize == nullptr || domainSize == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    auto head = static_cast<BYTE const*>(psid);
    // The SID's length comes from its sub-authority count in byte 1: 8 header bytes plus 4 per
    // sub-authority, so a count of 4 reads 24 bytes.
    auto sid = sec::Sid::readFrom(std::span<BYTE const>(head, 8 + 4 * size_t(head[1])));
    if (!sid) return fail(ERROR_INVALID_PARAMETER);
    std::string dom, acct;
    int kind = 1; // SidTypeUser
    auto join = ads::CurrentJoinRecord();
    auto machine = join ? sec::Sid::fromString(join->machineDomainSid) : std::nullopt;
    auto who = join ? runAs(*join) : std::nullopt;
    // The cases are tried in this order: SYSTEM, the machine's own accounts, the run-as local
    // account at RID 1000, and then the directory.
    if (*sid == sec::Sid(5, {18})) {
        dom = "NT AUTHORITY";
        acct = "SYSTEM";
    } else if (auto mine = ads::ResolveLocalAccountSid(*sid)) {
        dom = mine->domain;
        acct = mine->name;
        kind = mine->use;
    } else if (machine && who && sid->isInDomain(*machine) && sid->rid() == kFirstLocalRid) {
        dom = join->computerName;
        acct = who->account;
    } else if (auto found = ads::AccountOfSid(ads::JoinedBinding(), *sid)) {
        // The directory answer has the domain\account form and is split at the first backslash.
        size_t sep = found->find('\\');
        dom = found->substr(0, sep);
        acct = found->substr(sep + 1);
    } else {
        return fail(ERROR_NONE_MAPPED);
    }
    DWORD n = *nameSize, d = *domainSize;
    // Both copies run even when the first fails, so one call reports both required sizes to the
    // caller.
    BOOL okName = copyOut(acct, name, &n);
    BOOL okDomain = copyOut(dom, domain, &d);
    *nameSize = n;
    *domainSize = d;
    if (!okName || !okDomain) return fail(ERROR_INSUFFICIENT_BUFFER);
    // use is optional and is written only on success.
    if (use) *use = kind;
    return TRUE;
}
