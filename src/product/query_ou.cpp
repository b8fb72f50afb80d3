// OrvMan::queryOU: the organisational units below a target, kept by their depth in the
// product tree. Declared with OrvMan's searches, but it classifies units by the product's
// levels and root name, so it is built with the product layer.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "directory/search_rows.h"
#include "directory/text.h"
#include "platform/win/ascii.h"
#include "product/root_name.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <string>

namespace {

char const* const kTag = "OrvMan::queryOU";

// "OU=" components in the part of the DN before the product's root unit name.
int OuCountBeforeRoot(std::string const& dn) {
    std::string lower = AsciiLowerCopy(dn);
    static std::string const root =
        AsciiLowerCopy(static_cast<char const*>(OrvString(kTeskRootName)));
    std::string head = lower.substr(0, lower.find(root));
    int count = 0;
    for (size_t at = head.find("ou="); at != std::string::npos; at = head.find("ou=", at + 3))
        ++count;
    LogDebug(kTag, "Exiting with OU Count %d", count);
    return count;
}

bool Keep(int level, int count) {
    return level == 0 || (level == 1 && count == 2) || (level == 2 && count == 3);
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
        if (!Keep(level, OuCountBeforeRoot(unitDn))) return;
        OrvRecord record;
        record.formatRdnDn(OrvString(unitDn.c_str()));
        record.setGuid(guid.c_str());
        out.insert(record);
    });
    return status;
}
