#pragma once
// One trustee's own entries on a DACL, compared with the entries it should hold, and set to
// them in one write.
#include <orvlib/OrvSec.h>

#include <utility>
#include <vector>

namespace acl {

// Whether two trustee texts name the same account: the directory's account names ignore case.
bool SameTrustee(OrvString const& a, OrvString const& b);

// How a trustee's explicit entries differ from the wanted ones. An entry found in a wanted
// entry's place (same type, entry flags and object types) with other rights is changed;
// the rest are missing or extra. Inherited entries belong to the objects above and are not
// compared.
struct TrusteeEntryDiff {
    std::vector<OrvSecAce> missing;
    std::vector<OrvSecAce> extra;
    std::vector<std::pair<OrvSecAce, OrvSecAce>> changed; // found, wanted
    bool empty() const { return missing.empty() && extra.empty() && changed.empty(); }
};

TrusteeEntryDiff CompareTrusteeEntries(OrvSecAcl const& dacl, OrvString const& trustee,
                                       OrvSecAceA const& wanted);

// Replaces the trustee's explicit entries on the DACL of `dn` by `wanted`, in one
// read-edit-write under the object's lock, in canonical order: when the write fails the DACL
// stays as it was.
OrvStatus SetTrusteeEntries(OrvString const& dn, OrvString const& trustee,
                            OrvSecAceA const& wanted);

} // namespace acl
