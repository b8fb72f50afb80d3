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
dirsvc::Result checkSamAccountName(Store const& store, int domain, std::string const& sam,
                                   bool isGroup, ObjId self);
dirsvc::Result checkPassword(EmbeddedOptions const& opt, std::string const& password);
uint32_t accountType(Object const& o);
// The token of the session's account, and whether it administers the domain.
struct Caller {
    std::vector<std::string> sids;
    bool admin = false;
};
Caller caller(Store const& store, Session const& s);
bool mayDo(Store const& store, Caller const& c, Object const& o, uint32_t right,
           std::string_view objectTypeGuid = {});
std::string guidBytes(std::string_view text);
// Re-derives inherited entries below `root` after its descriptor changed.
void propagateInheritance(Store& store, Store::Transaction& txn, ObjId root);

} // namespace embedded::ops
