// The entry-by-entry text report of a loaded list. Its fragments are appended as they are
// produced; joined they make the lines, each ending in its own line feed.
#include <orvlib/OrvSec.h>

#include "acl/guid_names.h"
#include "acl/rights.h"

#include <cstdio>
#include <string>

namespace {

// Formats the value as eight hex digits after the label. For example, "Access mask: " with 0x20
// gives "Access mask: 0x00000020". The unsigned cast prints a negative long as its bit pattern.
OrvString Hex(char const* label, long value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s0x%08x", label, static_cast<unsigned>(value));
    return OrvString(buffer);
}

// "Guid: " / "Inherited Guid: " and what the flag says about that GUID; a GUID shown is
// followed by the DN of the object it names, when one is found.
OrvString GuidLine(char const* label, bool present, OrvString const& guid) {
    OrvString line(label);
    if (!present) {
        line += "(none)";
    } else if (!guid.length()) {
        line += "(flag but no guid found)";
    } else {
        line += guid;
        // Each GUID shown costs one run of GuidObjectDn's lookups. An empty answer leaves the line
        // with just the GUID.
        OrvString dn = acl::GuidObjectDn(guid);
        if (dn.length()) {
            line += "\n     ";
            line += dn;
        }
    }
    line += "\n";
    return line;
}

// "  " and the labels that are set, or nothing when none is.
void LabelLine(OrvStringA& report, std::string const& labels) {
    if (labels.empty()) return;
    // Each label line goes into the report as its own fragment, ending in its line feed.
    report.insert(OrvString(("  " + labels + "\n").c_str()));
}

} // namespace

void OrvSecAcl::reportAce(OrvStringA& report, unsigned& count, OrvString const& filter) const {
    // count is reset, then counts only the entries whose trustee contains filter. An empty filter
    // keeps every entry.
    count = 0;
    for (OrvSecAce const& ace : aces) {
        if (filter.length() && !ace.trustee.contains(filter.w_str())) continue;
        ++count;
        report.insert(OrvString("\n"));
        report.insert(OrvString("Trustee: ") + ace.trustee + OrvString("\n"));
        // Bits 0x1 and 0x2 of flags say whether the object-type and inherited-object-type GUIDs
        // are present. A set bit with empty GUID text is reported as such.
        report.insert(GuidLine("Guid: ", ace.flags & 0x1, ace.objectTypeGuid));
        report.insert(GuidLine("Inherited Guid: ", ace.flags & 0x2, ace.inheritedObjectTypeGuid));
        report.insert(Hex("Access mask: ", ace.accessMask) + OrvString("\n"));
        reportAccess(report, &ace);
        // The type line gets no line feed here, because reportAceType appends the label and ends
        // the line. The Flags line below is finished the same way by reportFlags.
        report.insert(Hex("Ace Type   : ", ace.aceType));
        reportAceType(report, ace.aceType);
        report.insert(Hex("Ace Flags  : ", ace.aceFlags) + OrvString("\n"));
        reportAceFlags(report, ace.aceFlags);
        report.insert(Hex("Flags      : ", ace.flags));
        reportFlags(report, ace.flags);
    }
}

void OrvSecAcl::reportAccess(OrvStringA& report, OrvSecAce const* ace) {
    if (!ace) return;
    // kRightLineStarts holds five boundaries, which give four lines: rights [0,5), [5,10), [10,15)
    // and [15,19). A line with no right set is left out.
    for (std::size_t line = 0; line + 1 < acl::kRightLineStarts.size(); ++line) {
        std::string labels;
        for (std::size_t i = acl::kRightLineStarts[line]; i < acl::kRightLineStarts[line + 1]; ++i)
            if (ace->*acl::kRights[i].field) labels += std::string(acl::kRights[i].label) + " ";
        LabelLine(report, labels);
    }
}

void OrvSecAcl::reportAceType(OrvStringA& report, long type) {
    char const* label = "UNKNOWN Access Flag";
    switch (type) {
    case 0:
        label = "AccessAllowed ";
        break;
    case 1:
        label = "AccessDenied ";
        break;
    case 2:
        label = "SystemAudit ";
        break;
    case 5:
        label = "AccessAllowedObject ";
        break;
    case 6:
        label = "AccessDeniedObject ";
        break;
    case 7:
        label = "SystemAuditObject ";
        break;
    case 8:
        label = "SystemAlarmObject ";
        break;
    default:
        break;
    }
    // A type outside the listed cases, such as 3 or 4, keeps the unknown label.
    report.insert(OrvString((std::string(" - ") + label + "\n").c_str()));
}

void OrvSecAcl::reportAceFlags(OrvStringA& report, long flags) {
    std::string first, second;
    if (flags & 0x2) first += "InheritAce ";
    if (flags & 0x4) first += "InheritNoPropagateAce ";
    if (flags & 0x8) first += "InheritOnlyAce ";
    if (flags & 0x10) first += "InheritedAce ";
    // Any of the low five bits sets the second line's first label. For example, flags 0x10 prints
    // InheritedAce on the first line and ValidInheritFlags on the second.
    if (flags & 0x1F) second += "ValidInheritFlags ";
    if (flags & 0x40) second += "SuccessfulAccess ";
    if (flags & 0x80) second += "FailedAccess ";
    LabelLine(report, first);
    LabelLine(report, second);
}

void OrvSecAcl::reportFlags(OrvStringA& report, long flags) {
    std::string line;
    if (flags & 0x3) {
        line = " - ";
        if (flags & 0x1) line += "ObjectTypePresent ";
        if (flags & 0x2) line += "InheritedObjectTypePresent ";
    }
    // The line feed is inserted even when neither presence bit is set, so the Flags line started
    // by the caller is always ended.
    report.insert(OrvString((line + "\n").c_str()));
}
