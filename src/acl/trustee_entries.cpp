/*
 * Compares one trustee's explicit entries on a loaded DACL with the wanted entries.
 * CompareTrusteeEntries starts with every wanted entry counted as missing. Each equal entry found
 * strikes one missing entry, and entries left unmatched become extra. A second pass pairs extras
 * with missing entries in the same place and moves each pair to changed.
 */
#include "acl/trustee_entries.h"

#include "platform/security/constants.h"

#include <algorithm>

namespace acl {

bool SameTrustee(OrvString const& a, OrvString const& b) {
    return a.icompare(b);
}

namespace {

bool SamePlace(OrvSecAce const& a, OrvSecAce const& b) {
    return a.aceType == b.aceType && a.aceFlags == b.aceFlags &&
           a.objectTypeGuid.icompare(b.objectTypeGuid) &&
           a.inheritedObjectTypeGuid.icompare(b.inheritedObjectTypeGuid);
}

} // namespace

TrusteeEntryDiff CompareTrusteeEntries(OrvSecAcl const& dacl, OrvString const& trustee,
                                       OrvSecAceA const& wanted) {
    TrusteeEntryDiff diff;
    for (unsigned i = 0; i < wanted.entries(); ++i)
        diff.missing.push_back(wanted.index(i));
    for (OrvSecAce const& ace : dacl.aces) {
        // Other trustees' entries and entries carrying the inherited flag enter none of the lists.
        if (!SameTrustee(ace.trustee, trustee) || (ace.aceFlags & INHERITED_ACE)) continue;
        // Each match removes only one wanted copy. If the same entry is found twice on the DACL
        // but wanted once, the second becomes extra.
        auto found = std::find(diff.missing.begin(), diff.missing.end(), ace);
        if (found != diff.missing.end())
            diff.missing.erase(found);
        else
            diff.extra.push_back(ace);
    }
    for (auto extra = diff.extra.begin(); extra != diff.extra.end();) {
        auto place = std::find_if(diff.missing.begin(), diff.missing.end(),
                                  [&](OrvSecAce const& m) { return SamePlace(m, *extra); });
        if (place == diff.missing.end()) {
            ++extra;
            continue;
        }
        // Each extra is paired with the first missing entry in its place. Both leave their lists,
        // so neither is counted twice.
        diff.changed.emplace_back(*extra, *place);
        diff.missing.erase(place);
        extra = diff.extra.erase(extra);
    }
    return diff;
}

} // namespace acl
