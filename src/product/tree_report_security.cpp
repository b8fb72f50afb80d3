// Reporting the product's entries on the DACLs of the tree's units.
#include <orvlib/OrvSec.h>
#include <orvlib/OrvTesk.h>

#include "directory/text.h"
#include "runtime/log.h"

#include <string>

namespace {

// The tail of the root groups' upper-case account names.
char16_t const kProductTrustee[] = u"OR_TESK";

} // namespace

OrvStatus OrvTesk::reportTeskOUSecurity(OrvString& unitDn, OrvStringA& lines) {
    char const* const tag = "OrvTesk::reportTeskOUSecurity";
    LogInfo(tag, "Entering");
    OrvSec sec;
    OrvStatus status = sec.load(unitDn);
    if (status.isError()) return status;
    OrvStringA scratch;
    unsigned count = 0;
    sec.reportDacl(scratch, count, OrvString(kProductTrustee));
    // Not cut to a fixed buffer: a long DN is shown whole.
    std::string head = "-----DACL entries (" + std::to_string(count) + ") for: ";
    lines.insert(OrvString(head.c_str()) + unitDn);
    for (unsigned i = 0; i < scratch.entries(); ++i)
        lines.insert(scratch.index(i));
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::reportTeskTreeSecurity(OrvString const& dn, OrvStringA& lines) {
    OrvRecordA units;
    OrvStatus status = reportTeskOU(dn, units);
    if (status.isError()) return status;
    for (unsigned i = 0; i < units.entries(); ++i) {
        OrvString unit = units.index(i).getValueString();
        reportTeskOUSecurity(unit, lines);
    }
    return status;
}
