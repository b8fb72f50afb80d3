/*
 * Keeps each registry key's security descriptor in the reg_key table, where an empty blob means
 * the key inherits from its parent. Effective resolves a key by walking up parent_id until a
 * stored descriptor or a top key. Store folds the parent's inheritable entries into a new
 * descriptor, writes it, then walks the subtree to update keys that keep their own descriptor.
 * CheckAccess builds a token for the caller and checks it against the effective descriptor.
 */
#include "platform/machine/key_security.h"

#include "platform/machine/machine_db.h"
#include "platform/security/access.h"
#include "platform/security/inherit.h"
#include "platform/security/sddl.h"
#include "platform/security/wellknown.h"
#include "platform/win/token.h"
#include "platform/win/winerror.h"

#include <span>
#include <sqlite3.h>

namespace keysec {
namespace {

// Windows' default for the machine's top keys; every entry reaches the subkeys.
constexpr char kDefaultKeySddl[] = "O:BAG:SYD:(A;CI;KA;;;BA)(A;CI;KA;;;SY)(A;CI;KR;;;BU)";

struct Stored {
    bool found = false;
    std::optional<std::int64_t> parent;
    std::vector<BYTE> descriptor;
};

// A missing row leaves found false. A NULL parent_id marks a top key.
Stored Read(sqlite3* db, std::int64_t id) {
    Stored out;
    Statement st(db, "SELECT parent_id, security_descriptor FROM reg_key WHERE id = ?");
    if (!st.Bind(1, id).Step()) return out;
    out.found = true;
    if (!st.IsNull(0)) out.parent = st.Int(0);
    out.descriptor = st.Blob(1);
    return out;
}

bool Write(sqlite3* db, std::int64_t id, sec::SecurityDescriptor const& sd) {
    std::vector<BYTE> bytes = sd.serialize();
    Statement st(db, "UPDATE reg_key SET security_descriptor = ? WHERE id = ?");
    st.BindBlob(1, bytes.data(), bytes.size()).Bind(2, id).Step();
    // Success is judged from the statement's state, not from a count of changed rows.
    return st.Ok();
}

sec::Acl InheritedFrom(sec::SecurityDescriptor const& parent) {
    sec::Acl none;
    sec::Sid owner = parent.owner.value_or(sec::wk::BuiltinAdministrators);
    sec::Sid group = parent.group.value_or(sec::wk::LocalSystem);
    // A parent without a DACL passes down what an empty ACL yields.
    return sec::ComputeInheritedAcl(parent.dacl ? *parent.dacl : none, {}, true, owner, group);
}

// What a subkey without a descriptor of its own carries.
sec::SecurityDescriptor PassedDown(sec::SecurityDescriptor const& parent) {
    sec::SecurityDescriptor sd;
    sd.owner = parent.owner;
    sd.group = parent.group;
    sd.setDacl(InheritedFrom(parent));
    sd.control |= SE_DACL_AUTO_INHERITED;
    return sd;
}

// The key's explicit entries followed by those its parent passes down.
void Reinherit(sec::SecurityDescriptor& sd, sec::SecurityDescriptor const& parent) {
    // A key with no DACL or a protected DACL keeps its entries unchanged.
    if (!sd.dacl || (sd.control & SE_DACL_PROTECTED)) return;
    sec::Acl acl;
    acl.revision = sd.dacl->revision;
    // Only explicit entries are kept, so inherited entries from the old parent state never pile up
    // beside the new ones.
    for (sec::Ace const& ace : sd.dacl->aces)
        if (!ace.isInherited()) acl.aces.push_back(ace);
    for (sec::Ace const& ace : InheritedFrom(parent).aces)
        acl.aces.push_back(ace);
    acl.fixRevision();
    sd.setDacl(std::move(acl));
    sd.control |= SE_DACL_AUTO_INHERITED;
}

// Hands `sd`, the new descriptor of key `id`, down to its subkeys.
bool PassDown(sqlite3* db, std::int64_t id, sec::SecurityDescriptor const& sd) {
    std::vector<std::int64_t> children;
    {
        Statement st(db, "SELECT id FROM reg_key WHERE parent_id = ?");
        st.Bind(1, id);
        while (st.Step())
            children.push_back(st.Int(0));
        if (!st.Ok()) return false;
    }
    for (std::int64_t child : children) {
        Stored stored = Read(db, child);
        if (!stored.found) return false;
        // Nothing is written for an inheriting child. Its subtree receives the descriptor it would
        // now inherit.
        if (stored.descriptor.empty()) {
            // Inherits when asked; its own subkeys may keep a descriptor.
            if (!PassDown(db, child, PassedDown(sd))) return false;
            continue;
        }
        auto own = sec::SecurityDescriptor::parse(stored.descriptor);
        // A blob that does not parse, or a protected DACL, is skipped together with its whole
        // subtree.
        if (!own || (own->control & SE_DACL_PROTECTED)) continue;
        Reinherit(*own, sd);
        // A failure stops at once. Keys already written keep their new descriptors.
        if (!Write(db, child, *own) || !PassDown(db, child, *own)) return false;
    }
    return true;
}

sec::Sid SidOr(std::vector<uint8_t> const& bytes, sec::Sid fallback) {
    auto sid = sec::Sid::fromBytes(std::span<BYTE const>(bytes));
    return sid ? *sid : fallback;
}

// The calling identity. A thread that impersonates acts as its token's account; otherwise the
// process acts, and it runs as the machine's owner (root, or the account owning the machine
// store): in Windows terms the system, with the administrators' group and their privileges.
sec::AccessToken Caller() {
    sec::AccessToken token;
    std::vector<uint8_t> user;
    std::vector<std::vector<uint8_t>> groups;
    if (ThreadImpersonation(user, groups)) {
        // An impersonated user whose SID does not parse is treated as Everyone. Group SIDs that do
        // not parse are left out.
        token.user = SidOr(user, sec::wk::Everyone);
        for (auto const& g : groups)
            if (auto sid = sec::Sid::fromBytes(std::span<BYTE const>(g)))
                token.groups.push_back(*sid);
    } else {
        token.user = sec::wk::LocalSystem;
        token.groups.push_back(sec::wk::BuiltinAdministrators);
        token.securityPrivilege = true;
        token.takeOwnershipPrivilege = true;
    }
    // Every logon carries these.
    token.groups.push_back(sec::wk::Everyone);
    token.groups.push_back(sec::wk::AuthenticatedUsers);
    return token;
}

} // namespace

std::optional<sec::SecurityDescriptor> Effective(sqlite3* db, std::int64_t id) {
    Stored stored = Read(db, id);
    if (!stored.found) return std::nullopt;
    // Example: key 3 is empty, its parent 2 is empty, and key 1 stores D. Key 2 resolves to
    // PassedDown(D), and key 3 to PassedDown of that.
    if (!stored.descriptor.empty()) return sec::SecurityDescriptor::parse(stored.descriptor);
    // A top key with no stored descriptor carries the built-in default.
    if (!stored.parent) return sec::FromSddl(std::string_view(kDefaultKeySddl));
    auto parent = Effective(db, *stored.parent);
    if (!parent) return std::nullopt;
    return PassedDown(*parent);
}

LSTATUS Store(sqlite3* db, std::int64_t id, sec::SecurityDescriptor sd) {
    Stored stored = Read(db, id);
    if (!stored.found) return ERROR_KEY_DELETED;
    // A top key is stored exactly as given, with nothing to inherit from.
    if (stored.parent) {
        auto parent = Effective(db, *stored.parent);
        if (!parent) return ERROR_REGISTRY_IO_FAILED;
        Reinherit(sd, *parent);
    }
    if (!Write(db, id, sd) || !PassDown(db, id, sd)) return ERROR_REGISTRY_IO_FAILED;
    return ERROR_SUCCESS;
}

LSTATUS CheckAccess(sqlite3* db, std::int64_t id, REGSAM desired, REGSAM& granted) {
    granted = 0;
    auto sd = Effective(db, id);
    if (!sd) return ERROR_REGISTRY_IO_FAILED;
    sec::AccessCheckResult r = sec::AccessCheck(Caller(), *sd, desired);
    if (!r.granted) return ERROR_ACCESS_DENIED;
    // With MAXIMUM_ALLOWED the handle gets every right the check granted. Otherwise it gets
    // exactly what was asked.
    granted = (desired & MAXIMUM_ALLOWED) ? r.grantedAccess : desired;
    return ERROR_SUCCESS;
}

} // namespace keysec
