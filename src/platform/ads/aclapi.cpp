/*
 * Builds a new binary ACL from explicit-access entries. SetEntriesInAclW copies the old list's
 * ACEs and resolves each entry's trustee to a SID through TrusteeSid. It then puts new grants and
 * denials ahead of the old entries, or removes the trustee's explicit ones through DropExplicit.
 * Finally it regroups everything in canonical order and copies the serialized list into a malloc'd
 * buffer that the caller owns.
 */
#include "platform/ads/aclapi.h"

#include "platform/ads/account_names.h"
#include "platform/security/descriptor.h"
#include "platform/win/codepage.h"
#include "platform/win/winerror.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

// The ACL at `acl`, read within its own AclSize.
std::optional<sec::Acl> ReadAcl(PACL acl) {
    auto head = static_cast<BYTE const*>(acl);
    // AclSize is the little-endian word at bytes 2 and 3, so bytes 0x1C, 0x00 give 28 and parse
    // sees the header and every ACE but nothing past the list.
    std::size_t size = head[2] | (std::size_t(head[3]) << 8);
    return sec::Acl::parse(std::span<BYTE const>(head, size));
}

std::optional<sec::Sid> TrusteeSid(TRUSTEE_W const& trustee, DWORD& err) {
    if (!trustee.ptstrName) {
        err = ERROR_INVALID_PARAMETER;
        return std::nullopt;
    }
    if (trustee.TrusteeForm == TRUSTEE_IS_SID) {
        auto head = reinterpret_cast<BYTE const*>(trustee.ptstrName);
        // A binary SID has 8 bytes of revision, count and authority, then 4 bytes per
        // sub-authority, so a count of 2 in byte 1 reads 16 bytes.
        auto sid = sec::Sid::readFrom(std::span<BYTE const>(head, 8 + 4 * std::size_t(head[1])));
        if (!sid) err = ERROR_INVALID_SID;
        return sid;
    }
    if (trustee.TrusteeForm != TRUSTEE_IS_NAME) {
        err = ERROR_INVALID_PARAMETER;
        return std::nullopt;
    }
    // Name trustees are narrowed to the ANSI code page before lookup, and no match gives
    // ERROR_NONE_MAPPED.
    auto found = ads::ResolveAccountName(WideToAnsi(trustee.ptstrName));
    if (!found) {
        err = ERROR_NONE_MAPPED;
        return std::nullopt;
    }
    return found->sid;
}

// Drops the trustee's own entries (its grants only, with `allowsOnly`); returns how many of
// the first `fresh` (those this call added) went.
size_t DropExplicit(std::vector<sec::Ace>& aces, sec::Sid const& sid, bool allowsOnly,
                    size_t fresh) {
    size_t droppedFresh = 0;
    // Walks backwards so that erasing an entry never shifts one still to be visited.
    for (size_t i = aces.size(); i-- > 0;) {
        sec::Ace const& a = aces[i];
        if (a.isInherited() || !(a.sid == sid)) continue;
        if (allowsOnly && a.aceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        // The caller subtracts this count from its insertion point, so later new entries still
        // land right after the surviving fresh ones.
        if (i < fresh) ++droppedFresh;
        aces.erase(aces.begin() + long(i));
    }
    return droppedFresh;
}

} // namespace

void BuildExplicitAccessWithNameW(EXPLICIT_ACCESS_W* access, WCHAR* trusteeName, DWORD permissions,
                                  ACCESS_MODE mode, DWORD inheritance) {
    if (!access) return;
    *access = EXPLICIT_ACCESS_W{};
    access->grfAccessPermissions = permissions;
    access->grfAccessMode = mode;
    access->grfInheritance = inheritance;
    access->Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    access->Trustee.ptstrName = trusteeName;
}

DWORD SetEntriesInAclW(ULONG count, EXPLICIT_ACCESS_W* entries, PACL oldAcl, PACL* newAcl) {
    if (!newAcl || (count && !entries)) return ERROR_INVALID_PARAMETER;
    *newAcl = nullptr;
    sec::Acl acl;
    acl.revision = ACL_REVISION;
    if (oldAcl) {
        auto old = ReadAcl(oldAcl);
        if (!old) return ERROR_INVALID_ACL;
        acl = *old;
    }
    std::vector<sec::Ace> aces = acl.aces;
    // New entries go in front of the old ones of their kind, as Windows places them.
    size_t fresh = 0;
    // `fresh` is the insertion point: the first new entry goes to index 0 and the next to 1, so
    // new entries keep the call's order.
    auto put = [&](sec::Ace ace) { aces.insert(aces.begin() + long(fresh++), std::move(ace)); };
    for (ULONG i = 0; i < count; ++i) {
        EXPLICIT_ACCESS_W const& e = entries[i];
        DWORD err = 0;
        auto sid = TrusteeSid(e.Trustee, err);
        if (!sid) return err;
        // Only the low four bits reach the ACE flags, so SUB_CONTAINERS_AND_OBJECTS_INHERIT (0x3)
        // becomes flags 3.
        BYTE flags = static_cast<BYTE>(e.grfInheritance & 0x0F);
        switch (e.grfAccessMode) {
        case NOT_USED_ACCESS:
            break;
        case GRANT_ACCESS:
            put(sec::Ace::allow(*sid, e.grfAccessPermissions, flags));
            break;
        case SET_ACCESS:
            // replaces whatever the trustee's own entries allowed or denied
            fresh -= DropExplicit(aces, *sid, false, fresh);
            put(sec::Ace::allow(*sid, e.grfAccessPermissions, flags));
            break;
        case DENY_ACCESS:
            put(sec::Ace::deny(*sid, e.grfAccessPermissions, flags));
            break;
        case REVOKE_ACCESS:
            // Only the trustee's explicit grants go; its denials stay.
            fresh -= DropExplicit(aces, *sid, true, fresh);
            break;
        default:
            return ERROR_INVALID_PARAMETER;
        }
    }
    // Canonical order; entries keep their relative order inside each group.
    acl.aces.clear();
    for (int group : {0, 1, 2, 3, 4})
        for (auto const& a : aces)
            if (sec::CanonicalGroup(a.aceType, a.aceFlags) == group) acl.aces.push_back(a);
    acl.slack = 0;
    acl.fixRevision();
    std::vector<BYTE> bytes = acl.serialize();
    // *newAcl was nulled up front, so every earlier return leaves it null.
    void* out = std::malloc(bytes.size());
    if (!out) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(out, bytes.data(), bytes.size());
    *newAcl = out;
    return ERROR_SUCCESS;
}
