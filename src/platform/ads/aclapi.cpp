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
        auto sid = sec::Sid::readFrom(std::span<BYTE const>(head, 8 + 4 * std::size_t(head[1])));
        if (!sid) err = ERROR_INVALID_SID;
        return sid;
    }
    if (trustee.TrusteeForm != TRUSTEE_IS_NAME) {
        err = ERROR_INVALID_PARAMETER;
        return std::nullopt;
    }
    auto found = ads::ResolveAccountName(WideToAnsi(trustee.ptstrName));
    if (!found) {
        err = ERROR_NONE_MAPPED;
        return std::nullopt;
    }
    return found->sid;
}

void DropExplicit(std::vector<sec::Ace>& aces, sec::Sid const& sid, bool allowsOnly) {
    std::erase_if(aces, [&](sec::Ace const& a) {
        if (a.isInherited() || !(a.sid == sid)) return false;
        return !allowsOnly || a.aceType == ACCESS_ALLOWED_ACE_TYPE;
    });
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
    for (ULONG i = 0; i < count; ++i) {
        EXPLICIT_ACCESS_W const& e = entries[i];
        DWORD err = 0;
        auto sid = TrusteeSid(e.Trustee, err);
        if (!sid) return err;
        BYTE flags = static_cast<BYTE>(e.grfInheritance & 0x0F);
        switch (e.grfAccessMode) {
        case NOT_USED_ACCESS:
            break;
        case GRANT_ACCESS:
            aces.push_back(sec::Ace::allow(*sid, e.grfAccessPermissions, flags));
            break;
        case SET_ACCESS:
            // The trustee's explicit grants are replaced; a denial stays in force.
            DropExplicit(aces, *sid, true);
            aces.push_back(sec::Ace::allow(*sid, e.grfAccessPermissions, flags));
            break;
        case DENY_ACCESS:
            aces.push_back(sec::Ace::deny(*sid, e.grfAccessPermissions, flags));
            break;
        case REVOKE_ACCESS:
            DropExplicit(aces, *sid, true);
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
    void* out = std::malloc(bytes.size());
    if (!out) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(out, bytes.data(), bytes.size());
    *newAcl = out;
    return ERROR_SUCCESS;
}
