/*
 * Turns a service's account string into a built-in, local or domain account, and checks whether a
 * password and the account's rights allow it to run a service. Built-in accounts pass without any
 * check. Local accounts are checked with a service logon, and domain accounts through a logon
 * callback that can be installed. The token from a successful logon is then checked against the
 * policy's service logon rights. The domain-logon and computer-name callbacks live together behind
 * one mutex: setters replace them, and readers copy them under the lock and call them after
 * releasing it.
 */
#include "platform/machine/service_accounts.h"

#include "platform/machine/logon.h"
#include "platform/machine/lsa.h"
#include "platform/machine/winsvc.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/casefold.h"
#include "platform/win/lasterror.h"
#include "platform/win/no_destructor.h"
#include "platform/win/winerror.h"

#include <cstring>
#include <unistd.h>
#include <vector>

namespace scm {

namespace {

struct Sources {
    Mutex lock;
    DomainLogon logon GUARDED_BY(lock);
    ComputerNameSource computer GUARDED_BY(lock);
};

// Created on first call; this one instance is shared by every setter and reader in this file.
Sources& Installed() {
    static NoDestructor<Sources> sources;
    return *sources;
}

// Case-insensitive comparison against the fixed built-in names; the empty string is handled by the
// caller.
bool BuiltIn(std::string const& text) {
    for (char const* name : {"LocalSystem", ".\\LocalSystem", "NT AUTHORITY\\LocalService",
                             "NT AUTHORITY\\NetworkService", "NT AUTHORITY\\SYSTEM"})
        if (FoldCaseEquals(text, name)) return true;
    return false;
}

// The SIDs of a token's user and groups, each as its bytes.
std::vector<std::vector<BYTE>> TokenSids(HANDLE token) {
    std::vector<std::vector<BYTE>> sids;
    // A SID's length comes from its header: 8 fixed bytes plus 4 per subauthority, with the count
    // in byte 1. Five subauthorities give 28 bytes.
    auto length = [](void const* sid) {
        auto head = static_cast<BYTE const*>(sid);
        return std::size_t(8) + 4 * std::size_t(head[1]);
    };
    for (TOKEN_INFORMATION_CLASS cls : {TokenUser, TokenGroups}) {
        DWORD need = 0;
        // This first call only asks for the size. If either call fails, that class is skipped
        // silently, so the result may hold fewer SIDs.
        GetTokenInformation(token, cls, nullptr, 0, &need);
        std::vector<BYTE> buffer(need);
        if (need == 0 || !GetTokenInformation(token, cls, buffer.data(), need, &need)) continue;
        if (cls == TokenUser) {
            void* sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
            auto p = static_cast<BYTE const*>(sid);
            sids.emplace_back(p, p + length(sid));
            continue;
        }
        auto groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            auto p = static_cast<BYTE const*>(groups->Groups[i].Sid);
            sids.emplace_back(p, p + length(p));
        }
    }
    return sids;
}

bool HoldsRight(std::vector<std::string> const& rights, char const* right) {
    for (auto const& r : rights)
        if (r == right) return true;
    return false;
}

// 0 when a SID of the logon holds the service logon right and none is denied it.
DWORD LogonRight(HANDLE token) {
    LSA_HANDLE policy = nullptr;
    // Failing to open the policy is always reported as ERROR_NOT_ENOUGH_MEMORY, whatever status
    // was returned.
    if (LsaOpenPolicy(nullptr, nullptr, POLICY_LOOKUP_NAMES, &policy) != STATUS_SUCCESS)
        return ERROR_NOT_ENOUGH_MEMORY;
    bool granted = false, denied = false;
    DWORD failure = ERROR_SUCCESS;
    for (auto& sid : TokenSids(token)) {
        LSA_UNICODE_STRING* rights = nullptr;
        ULONG count = 0;
        NTSTATUS status = LsaEnumerateAccountRights(policy, sid.data(), &rights, &count);
        // A SID with no rights entry in the policy is skipped rather than treated as an error.
        if (status == STATUS_OBJECT_NAME_NOT_FOUND) continue;
        // Any other status ends the loop; the policy is still closed before that error is
        // returned.
        if (status != STATUS_SUCCESS) {
            failure = LsaNtStatusToWinError(status);
            break;
        }
        std::vector<std::string> names;
        for (ULONG i = 0; i < count; ++i) {
            std::string name;
            // Length is in bytes, so halving it gives UTF-16 units; each unit is narrowed to a
            // char, which keeps ASCII right names comparable.
            for (USHORT c = 0; c < rights[i].Length / 2; ++c)
                name += static_cast<char>(rights[i].Buffer[c]);
            names.push_back(std::move(name));
        }
        LsaFreeMemory(rights);
        // Rights are combined over the user and all groups: if the user is granted the right but
        // one of its groups is denied it, the result is ERROR_LOGON_TYPE_NOT_GRANTED.
        granted = granted || HoldsRight(names, "SeServiceLogonRight");
        denied = denied || HoldsRight(names, "SeDenyServiceLogonRight");
    }
    LsaClose(policy);
    if (failure != ERROR_SUCCESS) return failure;
    return granted && !denied ? ERROR_SUCCESS : ERROR_LOGON_TYPE_NOT_GRANTED;
}

// Codes of a logon that mean the account or its password is refused.
bool Refused(DWORD code) {
    // These codes mean the account or password was refused; CheckServiceLogon turns them into
    // ERROR_SERVICE_LOGON_FAILED and passes other codes through.
    return code == ERROR_LOGON_FAILURE || code == ERROR_ACCOUNT_DISABLED ||
           code == ERROR_ACCOUNT_RESTRICTION || code == ERROR_NO_SUCH_USER ||
           code == ERROR_NO_SUCH_DOMAIN || code == ERROR_INVALID_PARAMETER;
}

} // namespace

std::optional<ServiceAccount> ParseServiceAccount(char const* account) {
    // A null account is treated as empty, and empty means kLocalSystem.
    std::string text = account ? account : "";
    if (text.empty() || BuiltIn(text))
        return ServiceAccount{
            ServiceAccount::Kind::BuiltIn, {}, {}, text.empty() ? kLocalSystem : text};
    std::size_t slash = text.find('\\');
    std::size_t at = text.find('@');
    if (slash != std::string::npos && at == std::string::npos &&
        text.find('\\', slash + 1) == std::string::npos && slash > 0 && slash + 1 < text.size()) {
        std::string domain = text.substr(0, slash), user = text.substr(slash + 1);
        if (domain == "." || FoldCaseEquals(domain, ThisComputer()))
            return ServiceAccount{ServiceAccount::Kind::Local, {}, user, ".\\" + user};
        return ServiceAccount{ServiceAccount::Kind::Domain, domain, user, text};
    }
    // user@domain form: exactly one '@', no backslash, and text on both sides, so "alice@corp"
    // gives domain "corp" and user "alice".
    if (at != std::string::npos && slash == std::string::npos && at > 0 && at + 1 < text.size() &&
        text.find('@', at + 1) == std::string::npos)
        return ServiceAccount{ServiceAccount::Kind::Domain, text.substr(at + 1), text.substr(0, at),
                              text};
    // Anything else is rejected, including a bare user name with no domain and "a\b\c".
    return std::nullopt;
}

void SetDomainLogon(DomainLogon logon) {
    Sources& s = Installed();
    MutexGuard guard(s.lock);
    s.logon = std::move(logon);
}

void SetComputerNameSource(ComputerNameSource source) {
    Sources& s = Installed();
    MutexGuard guard(s.lock);
    s.computer = std::move(source);
}

std::string ThisComputer() {
    ComputerNameSource source;
    {
        Sources& s = Installed();
        MutexGuard guard(s.lock);
        // Only a copy of the callback is taken under the lock; it runs after the lock is released.
        source = s.computer;
    }
    std::string name = source ? source() : std::string();
    if (!name.empty()) return name;
    char host[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the copy is always
    // terminated. A failure yields an empty name, and then only "." counts as the local domain.
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    name = host;
    // Keeps only the part before the first dot: "host.corp.local" becomes "host".
    return name.substr(0, name.find('.'));
}

DWORD CheckServiceLogon(ServiceAccount const& account, std::string const& password) {
    if (account.kind == ServiceAccount::Kind::BuiltIn) return ERROR_SUCCESS;
    HANDLE token = nullptr;
    DWORD code = ERROR_SUCCESS;
    if (account.kind == ServiceAccount::Kind::Local) {
        // The "." domain asks for a logon against the local machine's accounts.
        if (!LogonUserA(account.user.c_str(), ".", password.c_str(), LOGON32_LOGON_SERVICE,
                        LOGON32_PROVIDER_DEFAULT, &token))
            code = GetLastError();
    } else {
        DomainLogon logon;
        {
            Sources& s = Installed();
            MutexGuard guard(s.lock);
            logon = s.logon;
        }
        // Without the security packages no domain password can be proven: refused.
        code = logon ? logon(account.domain, account.user, password, token) : ERROR_LOGON_FAILURE;
    }
    // Success with no token is treated as a refusal, and any token that was opened is closed.
    if (code != ERROR_SUCCESS || token == nullptr) {
        if (token) CloseTokenHandle(token);
        // Refusals, and success without a token, become ERROR_SERVICE_LOGON_FAILED; any other code
        // is passed through unchanged.
        return Refused(code) || code == ERROR_SUCCESS ? ERROR_SERVICE_LOGON_FAILED : code;
    }
    // The token is closed only after the rights check, and the result is that check's code.
    DWORD right = LogonRight(token);
    CloseTokenHandle(token);
    return right;
}

} // namespace scm
