// OrvMan::searchUsers: the users below a domain or unit, optionally narrowed by a caller's
// filter item.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/filter_clause.h"
#include "directory/search_rows.h"
#include "directory/text.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"

#include <string>

namespace {

char const* const kTag = "OrvMan::searchUsers";

} // namespace

OrvStatus OrvMan::searchUsers(OrvString const& domain, OrvString const& clause, OrvRecordA& out) {
    OrvStatus status;
    // Every search is limited to user objects of category person.
    std::string filter = "(&(objectCategory=person)(objectClass=user))";
    if (clause.length() != 0) {
        std::string item(N(clause));
        std::string why;
        // The clause must be exactly one filter item. Otherwise no search runs, and the reason
        // from IsOneFilterItem goes into both the log and the status.
        if (!IsOneFilterItem(item, why)) {
            LogError(kTag, "Filter clause refused (%s): %s", why.c_str(), item.c_str());
            status.addError(
                E_INVALIDARG,
                OrvString(("Filter clause is not one well-formed filter item: " + why).c_str()),
                clause);
            return status;
        }
        // For example, clause "(department=Sales)" gives
        // "(&(objectCategory=person)(objectClass=user)(department=Sales))".
        filter = "(&(objectCategory=person)(objectClass=user)" + item + ")";
    }
    orvUserAuthentication auth("NTLM");
    AttributeTable table;
    // A failed search adds an error but does not return, so any rows it left in the table are
    // still read below.
    if (!auth.searchAD(N(domain), {"userPrincipalName", "distinguishedName", "objectGUID"}, filter,
                       table, false))
        status.addError(E_FAIL, u"OrvMan::searchUsers", status_text::kUserNotFoundValue);

    unsigned found = 0;
    // Rows are visited row0, row1 and so on, stopping at the first missing number.
    ForEachRowInOrder(table, [&out, &found](AttributeRow const& row) {
        std::string upn, dn, guid;
        orvUserAuthentication::getAttributeFromRow(row, "userPrincipalName", upn, 0);
        orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", dn, 0);
        orvUserAuthentication::getAttributeFromRow(row, "objectGUID", guid, 0);
        // The distinguished name is stored in its convertDnRdn form.
        out.insert(OrvRecord(OrvString(upn.c_str()), OrvString(dn.c_str()).convertDnRdn(),
                             OrvString(guid.c_str())));
        ++found;
    });
    // Zero rows add a second error to any search error. Any row found clears the status, dropping
    // the search's error as well.
    if (found == 0)
        status.addError(E_FAIL, u"OrvMan::searchUsers", status_text::kNoUserAttributesValue);
    else
        status.clear();
    return status;
}
