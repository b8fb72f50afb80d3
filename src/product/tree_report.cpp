// Reporting the tree: its outline as report lines, and its units as a list.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "runtime/log.h"

#include <cstdio>
#include <string>

namespace {

// The root of the tree: `dn` itself when it is a root (named by the DNS name of its domain),
// else the one root the search below `dn` finds. `searched` tells which.
OrvStatus FindRoot(OrvString const& dn, int notFound, OrvRecord& root, bool& searched) {
    OrvStatus status;
    int const level = OrvTesk::evalTeskTarget(dn);
    searched = level != 1;
    if (!searched) {
        OrvString guid;
        status = OrvMan::getGuid(dn, guid);
        root = OrvRecord(dn.convertDnDns(), dn);
        root.setGuid(guid);
        return status;
    }
    // Only a domain or container has roots below it: below a facility the one unit found
    // would be an instance.
    OrvRecordA roots;
    if (level == 0) OrvTesk::queryTeskOU(dn, roots);
    if (roots.entries() != 1) {
        status.addError(notFound, status_text::kReportRootNotFound, dn);
        return status;
    }
    root = roots.index(0);
    return status;
}

} // namespace

OrvStatus OrvTesk::reportTesk(OrvString const& dn, OrvRecordA& lines) {
    char const* const tag = "OrvTesk::reportTesk";
    LogInfo(tag, "Entering");
    lines.clear();
    OrvRecord root;
    bool searched = false;
    OrvStatus status = FindRoot(dn, ORV_ERR_REPORT_ROOT_NOT_FOUND, root, searched);
    if (searched && status.isError()) return status;
    OrvString const rootDn = root.getValueString();
    lines.insertRep(0, OrvString("TESK Root"), root.getKeyString(), rootDn);

    OrvRecordA facilities;
    OrvStatus step = queryTeskOU(rootDn, facilities);
    checkReportStatus(L"queryTeskTree : queryTeskOU", step, lines);
    for (unsigned f = 0; f < facilities.entries(); ++f) {
        OrvRecord const& facility = facilities.index(f);
        lines.insertRep(0, OrvString("TESK Facility"), facility.getKeyString(), OrvString());
        OrvRecordA groups;
        step = queryTeskGroups(facility.getValueString(), groups);
        checkReportStatus(L"queryTeskGroups (Facility)", step, lines);
        querySGMembers(1, groups, lines);

        OrvRecordA instances;
        step = queryTeskOU(facility.getValueString(), instances);
        checkReportStatus(L"queryTeskOU (Facility)", step, lines);
        for (unsigned i = 0; i < instances.entries(); ++i) {
            OrvRecord const& instance = instances.index(i);
            lines.insertRep(1, OrvString("\nInstance"), instance.getKeyString(), OrvString());
            step = queryTeskGroups(instance.getValueString(), groups);
            checkReportStatus(L"queryTeskGroups (Instance)", step, lines);
            querySGMembers(2, groups, lines);
        }
    }
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::reportTeskOU(OrvString const& dn, OrvRecordA& units) {
    char const* const tag = "OrvTesk::reportTeskOU";
    LogInfo(tag, "Entering");
    units.clear();
    OrvRecord root;
    bool searched = false;
    OrvStatus status = FindRoot(dn, ORV_ERR_REPORT_OU_ROOT_NOT_FOUND, root, searched);
    if (status.isError()) return status;
    if (searched) units.insert(root);

    // A listing that failed leaves units out: the list is then incomplete, and says so.
    OrvRecordA facilities;
    status += queryTeskOU(root.getValueString(), facilities);
    units += facilities;
    for (unsigned f = 0; f < facilities.entries(); ++f) {
        OrvRecordA instances;
        status += queryTeskOU(facilities.index(f).getValueString(), instances);
        units += instances;
    }
    LogInfo(tag, "Exiting");
    return status;
}

bool OrvTesk::checkReportStatus(wchar_t const* label, OrvStatus& status, OrvRecordA& report) {
    if (!status.isError()) return true;
    std::u16string step;
    for (wchar_t const* c = label; c && *c; ++c)
        step += static_cast<char16_t>(*c);
    // A failed step stands in the report itself, where its reader looks for it.
    for (unsigned i = 0; i < status.entries(); ++i) {
        OrvRecord const& error = status.index(i);
        OrvString text("===>>>ERROR: (");
        text += std::to_string(error.getCode()).c_str();
        text += ") ";
        text += error.getKeyString();
        text += " : ";
        text += error.getValueString();
        text += " (";
        text += OrvString(step);
        text += ")";
        LogInfo("OrvTesk::checkReportStatus", "%s", N(text));
        report.insertRep(0, text);
    }
    return false;
}

void OrvTesk::querySGMembers(int level, OrvRecordA const& groups, OrvRecordA& lines) {
    for (unsigned i = 0; i < groups.entries(); ++i)
        lines.insertRep(level, OrvString("Security Group"), groups.index(i).getKeyString(),
                        OrvString());
}

void OrvTesk::indent(int count) {
    for (int i = 0; i < count; ++i)
        std::fputs("    ", stdout);
}
