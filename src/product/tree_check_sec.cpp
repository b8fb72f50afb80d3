// Checking and repairing the Setup group's entries on its unit's DACL.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSec.h>
#include <orvlib/OrvTesk.h>

#include "acl/trustee_entries.h"
#include "core/status_codes.h"
#include "directory/text.h"
#include "product/tree_repair.h"
#include "product/tree_trustee.h"
#include "runtime/log.h"

#include <cstdio>
#include <string>

namespace {

std::string Hex(std::int32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", width, static_cast<unsigned>(value));
    return text;
}

// A GUID by the name of what it stands for, when the directory knows it.
std::string GuidText(OrvString const& guid) {
    if (!guid.length()) return "(none)";
    OrvString name = OrvSecAce::guidName(guid);
    return static_cast<char const*>(name.length() ? name : guid);
}

std::string TypeText(std::int32_t type) {
    switch (type) {
    case 0:
        return "allowed";
    case 1:
        return "denied";
    case 5:
        return "allowed object";
    case 6:
        return "denied object";
    }
    return "type " + std::to_string(type);
}

// One entry as a reader of the finding knows it; `built` gives the rights it should have.
std::string Describe(OrvSecAce const& ace, OrvSecAce const* built = nullptr) {
    std::string text = TypeText(ace.aceType) + ", rights " + Hex(ace.accessMask, 8);
    if (built) text += " (built: " + Hex(built->accessMask, 8) + ")";
    return text + ", entry flags " + Hex(ace.aceFlags, 2) + ", object " +
           GuidText(ace.objectTypeGuid) + ", inherited object " +
           GuidText(ace.inheritedObjectTypeGuid);
}

// One record per entry found wrong: the unit it is on, the trustee and the entry.
template <typename Record>
void ForEachWrongEntry(acl::TrusteeEntryDiff const& diff, OrvString const& trustee,
                       Record const& record) {
    std::string const who = static_cast<char const*>(trustee);
    for (OrvSecAce const& ace : diff.missing)
        record(0, who + " missing: " + Describe(ace));
    for (auto const& [found, built] : diff.changed)
        record(1, who + " changed: " + Describe(found, &built));
    for (OrvSecAce const& ace : diff.extra)
        record(2, who + " extra: " + Describe(ace));
}

char const* const kFixTexts[] = {status_text::kFixAces, status_text::kFixAcesReplaced,
                                 status_text::kFixAcesRemoved};

} // namespace

OrvStatus OrvTesk::checkTeskSec(OrvString const& unitDn, OrvStatus& fixReport, bool fix) {
    char const* const tag = "OrvTesk::checkTeskSec";
    LogInfo(tag, "Entering");
    OrvString trustee;
    OrvSecAceA expected(10);
    OrvStatus status = GroupTrusteeAces(unitDn, SG_SETUP, trustee, expected);
    if (status.isError()) return status;

    OrvSec sec;
    sec.load(unitDn);
    acl::TrusteeEntryDiff diff;
    if (sec.dacl) {
        diff = acl::CompareTrusteeEntries(*sec.dacl, trustee, expected);
        if (diff.empty()) return status;
    } else {
        // Nothing could be compared: written again, every entry counts as missing.
        status.addError(ORV_ERR_DACL_UNREADABLE, status_text::kDaclUnreadable, unitDn);
        diff = acl::CompareTrusteeEntries(OrvSecAcl(), trustee, expected);
    }
    LogInfo(tag, "The entries of %s on %s are not as built", N(trustee), N(unitDn));

    if (!fix) {
        if (sec.dacl)
            ForEachWrongEntry(diff, trustee, [&](int, std::string const& entry) {
                status.addError(ORV_ERR_ACES_MISSING, status_text::kAcesMissing, unitDn);
                status.item(status.entries() - 1)->setMsg(entry.c_str());
            });
        return status;
    }
    // One write: the trustee's own entries are never left half removed.
    OrvStatus repair = acl::SetTrusteeEntries(unitDn, trustee, expected);
    if (repair.isOK())
        ForEachWrongEntry(diff, trustee, [&](int kind, std::string const& entry) {
            RecordFix(fixReport, OrvString(kFixTexts[kind]), unitDn, OrvString(entry.c_str()));
        });
    status += repair;
    LogInfo(tag, "Exiting");
    return status;
}
