#pragma once
// Pieces shared by add, modify and delete.
#include "platform/embedded/ops.h"

namespace embedded::ops {

// The stored form of a written value, or nullopt when it does not fit the syntax.
std::optional<std::string> storedValue(Store const& store, AttributeDef const& a,
                                       std::string const& value);
// May `member` go into `group`? AD's rules by group scope, domain and mode.
dirsvc::Result canNest(Store const& store, Object const& group, Object const& member);
// Resolves a member value (DN, <GUID=>, <SID=>) to an object; a SID from outside the forest
// becomes a foreign security principal of the group's domain, created in `txn`.
dirsvc::Result resolveMember(Store& store, Store::Transaction& txn, Object const& group,
                             std::string const& value, ObjId& out);
// Directory length limits count characters (UTF-16 units), not bytes of the UTF-8 form.
size_t Utf16Units(std::string const& utf8);
dirsvc::Result checkSamAccountName(Store const& store, int domain, std::string const& sam,
                                   bool isGroup, ObjId self);
dirsvc::Result checkPassword(EmbeddedOptions const& opt, std::string const& password);
uint32_t accountType(Object const& o);
// The token of the session's account, and whether it administers the domain.
struct Caller {
    std::vector<std::string> sids;
    std::string self; // the account's own SID: PRINCIPAL_SELF on its own object
    bool admin = false;
};
Caller caller(Store const& store, Session const& s);
bool mayDo(Store const& store, Caller const& c, Object const& o, uint32_t right,
           std::string_view objectTypeGuid = {});
std::string guidBytes(std::string_view text);

// Who may write what beyond the DACL.
// An unauthenticated session writes nothing, whatever the DACL says.
dirsvc::Result requireBound(Session const& s);
// userAccountControl bits that make a trust account or need a privilege beyond the create or
// write right, newly set by a write: administrators only.
dirsvc::Result checkAccountControl(Caller const& c, uint32_t before, uint32_t after);
// The primary group a new account may name: its class's default, unless an administrator.
dirsvc::Result checkNewPrimaryGroup(Caller const& c, int64_t given, int64_t classDefault);
// A given owner is the caller or one of his groups, unless an administrator; a SACL needs one.
dirsvc::Result checkDescriptorParts(Caller const& c, SecurityDescriptor const& given,
                                    bool ownerGiven, bool saclGiven);

// Members of the privileged groups (directly, nested or by primary group) get the protected
// descriptor and adminCount 1. `touched`: objects this write changed or created, which the
// indexes do not show until it commits.
void protectPrivileged(Store& store, Store::Transaction& txn, std::vector<ObjId> const& touched);

// Re-derives inherited entries below `root` after its descriptor changed.
void propagateInheritance(Store& store, Store::Transaction& txn, ObjId root);

} // namespace embedded::ops
