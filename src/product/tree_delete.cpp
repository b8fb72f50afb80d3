// Deleting a unit of the product tree with everything below it.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "runtime/log.h"

OrvStatus OrvTesk::deleteTeskOU(OrvString const& dn) {
    char const* const tag = "OrvTesk::deleteTeskOU";
    LogInfo(tag, "Entering");
    OrvStatus status;
    // Level 0 is not a unit of the product tree (it is where a root would be placed), so deleting
    // it is refused before anything is touched.
    if (evalTeskTarget(dn) == 0) {
        status.addError(ORV_ERR_DELETE_NON_TESK_OU, status_text::kDeleteNonTeskOu, dn);
        return status;
    }
    LogInfo(tag, "Deleting %s and everything below it", N(dn));
    // The tree delete's status replaces the empty one and is returned as it is.
    status = OrvMan::deleteObjectTree(dn);
    LogInfo(tag, "Exiting");
    return status;
}
