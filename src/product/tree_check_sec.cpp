// Checking and repairing the Setup group's entries on its unit's DACL.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSec.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/security/constants.h"
#include "product/tree_repair.h"
#include "product/tree_trustee.h"
#include "runtime/log.h"

#include <vector>

namespace {

// The trustee's own entries on the DACL are exactly the expected ones: each expected entry
// once, and nothing else of the trustee. A count alone would pass a changed mask or object
// type, or a missing entry whose place a duplicate took. Inherited entries belong to the
// units above and are not compared.
bool EntriesMatch(OrvSecAcl const& dacl, OrvString const& trustee, OrvSecAceA const& expected) {
    std::vector<OrvSecAce> left;
    for (unsigned i = 0; i < expected.entries(); ++i)
        left.push_back(expected.index(i));
    unsigned own = 0;
    for (OrvSecAce const& ace : dacl.aces) {
        if (!ace.trustee.icompare(trustee) || (ace.aceFlags & INHERITED_ACE)) continue;
        ++own;
        for (auto it = left.begin(); it != left.end(); ++it)
            if (*it == ace) {
                left.erase(it);
                break;
            }
    }
    return left.empty() && own == expected.entries();
}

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
    bool wrong = true;
    if (!sec.dacl) {
        status.addError(ORV_ERR_DACL_UNREADABLE, status_text::kDaclUnreadable, unitDn);
    } else {
        wrong = !EntriesMatch(*sec.dacl, trustee, expected);
    }
    if (!wrong) return status;
    LogInfo(tag, "The entries of %s on %s are not as built", N(trustee), N(unitDn));

    if (!fix) {
        status.addError(ORV_ERR_ACES_MISSING, status_text::kAcesMissing, trustee);
        return status;
    }
    OrvStatus repair = sec.deleteDaclAce(trustee);
    if (repair.isOK()) repair = addTeskSec(unitDn, SG_SETUP);
    if (repair.isOK()) RecordFix(fixReport, OrvString(status_text::kFixAces), trustee);
    status += repair;
    LogInfo(tag, "Exiting");
    return status;
}
