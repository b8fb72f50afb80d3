// The Guest refusal: the token's user compared with the machine account domain's RID 501,
// and with the Guest of the user's own domain (RID 501 of any S-1-5-21 domain): a domain's
// Guest is refused whichever machine checks it.
#include <orvlib/orvUserAuthentication.h>

#include "platform/ads/netapi.h"
#include "platform/security/winsec.h"
#include "platform/win/lasterror.h"
#include "platform/win/token.h"
#include "runtime/log.h"

#include <cstring>
#include <new>

namespace {

// S-1-5-21-...-501: the Guest account of the domain the SID belongs to.
bool IsDomainGuest(void const* sid) {
    // Reads the binary SID layout. Byte 0 is the revision and byte 1 the sub-authority count.
    // Bytes 2 to 7 hold the big-endian identifier authority, and 32-bit little-endian
    // sub-authorities follow from byte 8.
    auto const* b = static_cast<BYTE const*>(sid);
    if (b == nullptr || b[0] != 1 || b[1] < 2) return false;
    bool ntAuthority = b[2] == 0 && b[3] == 0 && b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] == 5;
    auto sub = [b](int i) {
        BYTE const* p = b + 8 + 4 * i;
        return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    };
    // The first sub-authority must be 21 and the last 501. For example, S-1-5-21-a-b-c-501 has a
    // count of 5, and sub(4) is read from bytes 24 to 27.
    return ntAuthority && sub(0) == 21 && sub(b[1] - 1) == 501;
}

} // namespace

// Refuses a token whose user is RID 501 of the local account domain, or the Guest of any domain.
// The token source is logged only for users who are not Guest. Every buffer here is released with
// ::operator delete, which accepts null.
bool orvUserAuthentication::IsGuestAccount(void* token) {
    char const* const tag = "orvUserAuthentication::IsGuestAccount";
    void* guest = UserSecurityIDFromRelativeID(501);
    DWORD size = 0;
    auto* user =
        static_cast<TOKEN_USER*>(RetrieveAuthenticationTokenInformation(token, TokenUser, size));
    bool isGuest = user != nullptr && ((guest != nullptr && EqualSid(user->User.Sid, guest)) ||
                                       IsDomainGuest(user->User.Sid));
    if (!isGuest && user != nullptr) {
        auto* source = static_cast<TOKEN_SOURCE*>(
            RetrieveAuthenticationTokenInformation(token, TokenSource, size));
        if (source != nullptr) {
            // SourceName holds 8 characters and need not be null-terminated, so strnlen bounds the
            // copy.
            std::string name(source->SourceName, strnlen(source->SourceName, 8));
            LogInfo(tag, "orvUserAuthentication::IsGuestAccount token retrieved from (%s))",
                    name.c_str());
            ::operator delete(source);
        }
    }
    ::operator delete(user);
    ::operator delete(guest);
    return isGuest;
}

// Builds the SID for rid in the account domain that NetUserModalsGet level 2 reports. The caller
// owns the result and frees it with ::operator delete. Null means failure, and a failed lookup
// also sets the error code as the last error.
void* orvUserAuthentication::UserSecurityIDFromRelativeID(DWORD rid) {
    BYTE* buffer = nullptr;
    DWORD err = NetUserModalsGet(nullptr, 2, &buffer);
    if (err != 0) {
        LogInfo("orvUserAuthentication::UserSecurityIDFromRelativeID",
                "NetUserModalsGet failed with error code : [%d]", int(err));
        SetLastError(err);
        return nullptr;
    }
    auto const* info = reinterpret_cast<USER_MODALS_INFO_2 const*>(buffer);
    std::vector<BYTE> const& domainSid = info->usrmod2_domain_id;
    void* sid = nullptr;
    // A count below 15 keeps the result within the 15 sub-authorities a SID may have.
    if (domainSid.size() >= 8 && domainSid[1] < 15) {
        // One more sub-authority than the domain SID: the RID.
        BYTE count = BYTE(domainSid[1] + 1);
        // For example, a domain SID with 4 sub-authorities gives a count of 5 and a length of 28.
        // The RID is then written little-endian at bytes 24 to 27.
        size_t length = 8 + 4 * size_t(count);
        sid = ::operator new(length, std::nothrow);
        if (sid != nullptr) {
            auto* out = static_cast<BYTE*>(sid);
            std::memset(out, 0, length);
            std::memcpy(out, domainSid.data(), domainSid.size());
            out[1] = count;
            for (int i = 0; i < 4; ++i)
                out[8 + 4 * (count - 1) + i] = BYTE(rid >> (8 * i));
        }
    }
    NetApiBufferFree(buffer);
    return sid;
}
