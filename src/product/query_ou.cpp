// OrvMan::queryOU: the organisational units below a target, kept by their depth in the
// product tree. Declared with OrvMan's searches, but it classifies units by the product's
// levels and root name, so it is built with the product layer.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "directory/search_rows.h"
#include "directory/text.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <string>

namespace {

char const* const kTag = "OrvMan::queryOU";

// A unit is kept by its own place in the tree, read from its DN's components: one level
// below a root or a facility. Units found below an instance, or anywhere below a domain
// searched for roots, are left to the caller.
bool Keep(int level, std::string const& unitDn) {
    if (level == 0) return true;
    if (level != 1 && level != 2) return false;
    return OrvTesk::evalTeskTarget(OrvString(unitDn.c_str())) == level + 1;
}

} // namespace

OrvStatus OrvMan::queryOU(OrvString const& dn, int /*level*/, OrvRecordA& out) {
    OrvThread::InitComEx(kTag);
    OrvStatus status;
    int level = OrvTesk::evalTeskTarget(dn);
    orvUserAuthentication auth("NTLM");
    AttributeTable table;
    if (!auth.searchAD(N(dn), {"distinguishedName", "objectGUID"},
                       "(objectCategory=organizationalUnit)", table, false) &&
        auth.getLastSearchError() < 0) {
        // No rows because the search failed is not "no units".
        status.addError(auth.getLastSearchError(), u"Search for organizational units failed", dn);
        return status;
    }
    ForEachRowInOrder(table, [&](AttributeRow const& row) {
        std::string unitDn, guid;
        orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", unitDn, 0);
        orvUserAuthentication::getAttributeFromRow(row, "objectGUID", guid, 0);
        if (!Keep(level, unitDn)) return;
        OrvRecord record;
        record.formatRdnDn(OrvString(unitDn.c_str()));
        record.setGuid(guid.c_str());
        out.insert(record);
    });
    return status;
}
