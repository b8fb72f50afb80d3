// A loaded access-control list, and the edits of platform lists the descriptor writes use.
#include <orvlib/OrvSec.h>
#include <orvlib/OrvStatusCodes.h>

#include "acl/platform_list.h"
#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/security/descriptor.h"
#include "runtime/log.h"

#include <array>

namespace {

char const kTag[] = "OrvSecAcl";

// A failing numeric getter leaves that field as it was, a failing GUID getter empties the GUID;
// the right booleans are then rebuilt from the mask.
void readEntry(ComPtr<IADsAccessControlEntry> const& from, OrvSecAce& to) {
    std::u16string text;
    LONG n = 0;
    if (from->get_Trustee(text) >= 0) to.trustee = OrvString(std::u16string_view(text));
    if (from->get_AccessMask(n) >= 0) to.accessMask = n;
    if (from->get_AceType(n) >= 0) to.aceType = n;
    if (from->get_AceFlags(n) >= 0) to.aceFlags = n;
    if (from->get_Flags(n) >= 0) to.flags = n;
    text.clear();
    to.objectTypeGuid =
        from->get_ObjectType(text) >= 0 ? OrvString(std::u16string_view(text)) : OrvString();
    text.clear();
    to.inheritedObjectTypeGuid = from->get_InheritedObjectType(text) >= 0
                                     ? OrvString(std::u16string_view(text))
                                     : OrvString();
    to.setFlags();
}

} // namespace

// A null list leaves every field at its default.
OrvSecAcl::OrvSecAcl(std::shared_ptr<IADsAccessControlList> const& list) {
    if (!list) return;
    LONG n = 0;
    if (list->get_AclRevision(n) >= 0) aclRevision = n;
    n = 0;
    // The result is ignored; if the count cannot be read n stays 0 and the list reads as empty.
    list->get_AceCount(n);
    aceCount = n;
    aces.resize(static_cast<std::size_t>(n));
    std::size_t next = 0;
    // At most aceCount entries are filled; extra enumerated entries are dropped and missing ones
    // stay default.
    acl::ForEachEntry(list, [&](ComPtr<IADsAccessControlEntry> const& ace) {
        if (next < aces.size()) readEntry(ace, aces[next++]);
    });
}

// Checked against both aceCount and the vector's size; out of range is logged and gives null.
OrvSecAce* OrvSecAcl::index(long i) {
    if (i < 0 || i >= aceCount || static_cast<std::size_t>(i) >= aces.size()) {
        LogInfo(kTag, "OrvSecAcl index %ld out of range. return NULL", i);
        return nullptr;
    }
    return &aces[static_cast<std::size_t>(i)];
}

// Appends a new platform entry built from ace; a null list is a silent success. The revision is
// set to the directory revision even when the entry cannot be created.
OrvStatus OrvSecAcl::addAce(OrvSecAce const& ace,
                            std::shared_ptr<IADsAccessControlList> const& list) {
    OrvStatus status;
    if (!list) return status;
    list->put_AclRevision(ACL_REVISION_DS);
    ComPtr<IADsAccessControlEntry> entry;
    HRESULT hr = CoCreateInstance(CLSID_AccessControlEntry, entry);
    if (hr < 0 || !entry) {
        status.addError(ORV_ERR_ADD_ACE, status_text::kCannotAddAce, ace.trustee);
        return status;
    }
    // All five setters run while the array is built, before any result is checked; the first
    // failing one decides the error.
    std::array<HRESULT, 5> steps{entry->put_AccessMask(ace.accessMask),
                                 entry->put_AceType(ace.aceType), entry->put_AceFlags(ace.aceFlags),
                                 entry->put_Flags(ace.flags),
                                 entry->put_Trustee(std::u16string(ace.trustee.view()))};
    for (HRESULT s : steps)
        if (status.isError(s)) return status;
    // The GUIDs are written only when non-empty, so an entry without them stays a plain entry.
    if (ace.objectTypeGuid.length() &&
        status.isError(entry->put_ObjectType(std::u16string(ace.objectTypeGuid.view()))))
        return status;
    if (ace.inheritedObjectTypeGuid.length() &&
        status.isError(
            entry->put_InheritedObjectType(std::u16string(ace.inheritedObjectTypeGuid.view()))))
        return status;
    // Reached only when every setter succeeded, so a half-built entry is never added.
    status.isError(list->AddAce(entry));
    return status;
}

OrvStatus OrvSecAcl::deleteAce(OrvString const& trustee,
                               std::shared_ptr<IADsAccessControlList> const& list) {
    if (!list) return OrvStatus();
    // Matches are collected first and removed afterwards, so the list is not changed while it is
    // enumerated; trustees must match exactly.
    std::vector<ComPtr<IADsAccessControlEntry>> doomed;
    HRESULT hr = acl::ForEachEntry(list, [&](ComPtr<IADsAccessControlEntry> const& ace) {
        std::u16string name;
        if (ace->get_Trustee(name) >= 0 && name == trustee.view()) doomed.push_back(ace);
    });
    if (hr < 0) LogInfo(kTag, "Unable to enumerate the ACL. hr = 0x%X", static_cast<unsigned>(hr));
    for (auto const& ace : doomed) {
        hr = list->RemoveAce(ace);
        if (hr < 0)
            LogInfo(kTag, "Unable to remove an ACE of %s. hr = 0x%X", N(trustee),
                    static_cast<unsigned>(hr));
    }
    // Always succeeds; enumeration and removal failures are only logged.
    return OrvStatus();
}

OrvStatus OrvSecAcl::reorderAcl(std::shared_ptr<IADsAccessControlList> const& in,
                                std::shared_ptr<IADsAccessControlList>* out) {
    OrvStatus status;
    // Every failure records its code plus the same text; *out is left untouched.
    auto fail = [&](HRESULT hr) {
        status.isError(hr);
        status.appendText("Cannot reorder ACL", OrvString());
        return status;
    };
    if (!in || !out) return fail(E_INVALIDARG);
    // The known explicit kinds in canonical order; an explicit entry of a kind the order does
    // not know keeps its place among the explicit entries (dropping it would lose a right or
    // a denial on every write); the inherited entries follow.
    std::array<std::vector<ComPtr<IADsAccessControlEntry>>, 4> known;
    std::vector<std::pair<std::size_t, ComPtr<IADsAccessControlEntry>>> unknown; // place, entry
    std::vector<ComPtr<IADsAccessControlEntry>> inherited;
    std::size_t explicitCount = 0;
    HRESULT hr = acl::ForEachEntry(in, [&](ComPtr<IADsAccessControlEntry> const& ace) {
        LONG type = 0, flags = 0;
        ace->get_AceType(type);
        ace->get_AceFlags(flags);
        // Group 4 is inherited, 0 to 3 index the known explicit kinds, a negative value is an
        // unknown kind.
        int g = sec::CanonicalGroup(static_cast<BYTE>(type), static_cast<BYTE>(flags));
        if (g == 4)
            inherited.push_back(ace);
        else if (g >= 0)
            known[static_cast<std::size_t>(g)].push_back(ace);
        else
            unknown.emplace_back(explicitCount, ace);
        // Counts every explicit entry, known or unknown, so an unknown entry's place is its
        // position among the explicit ones.
        if (g != 4) ++explicitCount;
    });
    if (hr < 0) return fail(hr);
    std::vector<ComPtr<IADsAccessControlEntry>> order;
    for (auto const& group : known)
        order.insert(order.end(), group.begin(), group.end());
    // Reinserted in ascending place order; e.g. explicit A (group 1), U (unknown), B (group 0):
    // U's place is 1, the known order is B, A, and inserting gives B, U, A.
    for (auto const& [place, ace] : unknown)
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(place), ace);
    order.insert(order.end(), inherited.begin(), inherited.end());
    ComPtr<IADsAccessControlList> sorted;
    hr = CoCreateInstance(CLSID_AccessControlList, sorted);
    // A creation that reports success without an object still fails, with E_FAIL.
    if (hr < 0 || !sorted) return fail(hr < 0 ? hr : E_FAIL);
    sorted->put_AclRevision(ACL_REVISION_DS);
    // The input list is never modified; a failed add leaves *out unset.
    for (auto const& ace : order)
        if ((hr = sorted->AddAce(ace)) < 0) return fail(hr);
    *out = sorted;
    return status;
}
