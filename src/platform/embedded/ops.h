#pragma once
// Helpers shared by the operations of the directory system agent. Callers hold its lock.
#include "platform/embedded/dsa.h"

#include <set>
#include <unordered_map>

namespace embedded::ops {

// Active Directory's result texts.
dirsvc::Result noSuchObject(Store const& store, std::string_view dn);
dirsvc::Result invalidDn(std::string_view dn);
dirsvc::Result entryExists();
dirsvc::Result unwilling(char const* code, std::string_view why);
dirsvc::Result constraint(char const* code, std::string_view attribute);
dirsvc::Result accessDenied();
dirsvc::Result unauthenticated();
dirsvc::Result undefinedAttribute(std::string_view name);
dirsvc::Result badSyntax(std::string_view name);
dirsvc::Result commitFailed(std::string const& error);

// The domain an object's naming context belongs to (-1 for the configuration partition).
int domainOf(Store const& store, Object const& o);
int forestOf(Store const& store, Object const& o);
// May this session see the object (its naming context is held by the controller)?
bool visible(Store const& store, Session const& s, Object const& o);
// A DN, "<GUID=...>" or "<SID=...>" to an object; on failure `err` says why.
Object const* resolve(Store const& store, std::string_view name, dirsvc::Result& err);
// Referral to the domain that holds `o` when the session's controller does not.
dirsvc::Result referral(Store const& store, Object const& o, std::string_view base);

std::string canonicalName(Store const& store, Object const& o);
// Groups containing `id`, transitively through member links (cycle-safe).
std::set<ObjId> memberOfClosure(Store const& store, ObjId id);
// The SIDs of an account's token as seen by a controller of `resourceDomain`: the account,
// its groups (primary group included), domain-local groups holding its foreign principals,
// Everyone and Authenticated Users.
std::vector<std::string> tokenSids(Store const& store, ObjId account, int resourceDomain);
std::vector<std::string> tokenGroups(Store const& store, Object const& o, bool globalAndUniversal);
// Domain Admins, Enterprise Admins or the domain's Administrators.
bool isAdministrator(Store const& store, std::vector<std::string> const& sids, int domain);

// Values of an attribute as searches see them (member links, back links and the
// constructed attributes rendered).
std::vector<std::string> values(Store const& store, Object const& o, AttributeDef const& a);

enum class Tri { False, True, Undefined };
struct EvalCache {
    std::unordered_map<dirsvc::Filter const*, std::set<ObjId>> chains; // in-chain closures per term
};
Tri evaluate(Store const& store, dirsvc::Filter const& f, Object const& o, EvalCache& cache);
// Objects an indexed equality term of the filter narrows the search to; nullopt: scan.
std::optional<std::vector<ObjId>> candidates(Store const& store, dirsvc::Filter const& f);

// Default descriptor of a class for a new object owned by `owner` in `domain`.
SecurityDescriptor defaultDescriptor(Store const& store, ClassDef const& cls, int domain,
                                     std::string const& owner);
// An entry allowing `mask` to `sid`, narrowed to `objectType` (GUID bytes) when given.
Ace allowed(std::string const& sid, uint32_t mask, std::string const& objectType = {});
// The extended right to change one's own password by proving the old one.
inline constexpr char kChangePasswordRight[] = "ab721a53-1e2f-11d0-9819-00aa0040529b";

std::string generalizedTime(int64_t filetime);

} // namespace embedded::ops
