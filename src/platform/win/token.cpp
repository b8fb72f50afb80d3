/*
 * Access tokens kept in a process-wide map from counter-made handle values to shared Token
 * records, all behind one lock. CreateTokenHandle fills a record and hands out the next handle.
 * GetTokenInformation looks the record up and lays it out in the caller's buffer in the Windows
 * token structures. Impersonation keeps a shared reference per thread, so the thread still reads
 * the token's SIDs after its handle is closed.
 */
#include "platform/win/token.h"

#include "platform/win/annotated_mutex.h"
#include "platform/win/lasterror.h"
#include "platform/win/no_destructor.h"
#include "platform/win/winerror.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>

namespace {

struct Token {
    std::vector<uint8_t> user;
    std::vector<std::vector<uint8_t>> groups;
    char source[8];
    LUID sourceId;
};

struct TokenTable {
    Mutex lock;
    std::map<HANDLE, std::shared_ptr<Token>> tokens GUARDED_BY(lock);
    // Each new handle is 4 above the last, so the first is 0x70000004; the same value also becomes
    // the token's source LUID.
    uintptr_t next GUARDED_BY(lock) = 0x70000000; // distinct from other handle kinds
};

TokenTable& table() {
    // a worker still running at exit may close its handles, which asks here
    static NoDestructor<TokenTable> t;
    return *t;
}

// Returns a shared copy, so the token stays alive after the lock is dropped even if another thread
// closes the handle meanwhile.
std::shared_ptr<Token> find(HANDLE h) {
    auto& t = table();
    MutexGuard g(t.lock);
    auto it = t.tokens.find(h);
    return it == t.tokens.end() ? nullptr : it->second;
}

// The token the calling thread impersonates, if any.
thread_local std::shared_ptr<Token const> t_impersonating;

} // namespace

HANDLE CreateTokenHandle(std::vector<uint8_t> userSid, std::vector<std::vector<uint8_t>> groupSids,
                         std::string const& source) {
    auto tok = std::make_shared<Token>();
    tok->user = std::move(userSid);
    tok->groups = std::move(groupSids);
    // The source is padded with spaces to 8 bytes and cut there, with no terminator: "NTLM"
    // becomes "NTLM    ".
    std::memset(tok->source, ' ', sizeof tok->source);
    std::memcpy(tok->source, source.data(), std::min(source.size(), sizeof tok->source));
    auto& t = table();
    MutexGuard g(t.lock);
    t.next += 4;
    tok->sourceId = LUID{DWORD(t.next), 0};
    HANDLE h = reinterpret_cast<HANDLE>(t.next);
    t.tokens[h] = tok;
    return h;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS cls, void* info, DWORD length,
                         DWORD* returnLength) {
    std::shared_ptr<Token> tok = find(token);
    if (!tok || returnLength == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    size_t need = 0;
    switch (cls) {
    case TokenUser:
        need = sizeof(TOKEN_USER) + tok->user.size();
        break;
    case TokenGroups: {
        size_t sids = 0;
        for (auto const& g : tok->groups)
            sids += g.size();
        // The layout is the header up to the array, one SID_AND_ATTRIBUTES per group, then the SID
        // bytes packed after them. With 8-byte pointers, two SIDs of 12 and 16 bytes need 8 + 32 +
        // 28 = 68 bytes.
        need =
            offsetof(TOKEN_GROUPS, Groups) + sizeof(SID_AND_ATTRIBUTES) * tok->groups.size() + sids;
        break;
    }
    case TokenSource:
        need = sizeof(TOKEN_SOURCE);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *returnLength = DWORD(need);
    if (info == nullptr || length < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<uint8_t*>(info);
    if (cls == TokenUser) {
        auto* tu = reinterpret_cast<TOKEN_USER*>(out);
        // The Sid pointers written here point into the caller's buffer. They stay valid only as
        // long as that buffer does, and copying the bytes elsewhere leaves them pointing at the
        // old buffer.
        uint8_t* sid = out + sizeof(TOKEN_USER);
        std::memcpy(sid, tok->user.data(), tok->user.size());
        tu->User = SID_AND_ATTRIBUTES{sid, 0};
    } else if (cls == TokenGroups) {
        auto* tg = reinterpret_cast<TOKEN_GROUPS*>(out);
        tg->GroupCount = DWORD(tok->groups.size());
        // The entries run on past the declared one-element array, as on the original.
        auto* entries = reinterpret_cast<SID_AND_ATTRIBUTES*>(out + offsetof(TOKEN_GROUPS, Groups));
        uint8_t* sids =
            out + offsetof(TOKEN_GROUPS, Groups) + sizeof(SID_AND_ATTRIBUTES) * tok->groups.size();
        for (size_t i = 0; i < tok->groups.size(); ++i) {
            std::memcpy(sids, tok->groups[i].data(), tok->groups[i].size());
            entries[i] = SID_AND_ATTRIBUTES{sids, SE_GROUP_ENABLED};
            sids += tok->groups[i].size();
        }
    } else {
        auto* ts = reinterpret_cast<TOKEN_SOURCE*>(out);
        std::memcpy(ts->SourceName, tok->source, 8);
        ts->SourceIdentifier = tok->sourceId;
    }
    return TRUE;
}

bool CloseTokenHandle(HANDLE h) {
    auto& t = table();
    MutexGuard g(t.lock);
    return t.tokens.erase(h) == 1;
}

BOOL ImpersonateLoggedOnUser(HANDLE token) {
    std::shared_ptr<Token> tok = find(token);
    if (!tok) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    t_impersonating = std::move(tok);
    return TRUE;
}

BOOL RevertToSelf() {
    t_impersonating.reset();
    return TRUE;
}

// Copies the SIDs, so the caller's values outlive a later RevertToSelf.
bool ThreadImpersonation(std::vector<uint8_t>& user, std::vector<std::vector<uint8_t>>& groups) {
    if (!t_impersonating) return false;
    user = t_impersonating->user;
    groups = t_impersonating->groups;
    return true;
}
