// The narrow user lookups by principal or account name across the forest and the trusted
// domains: account rows, and the check that one of them is the user a caller named.
#include <orvlib/OrvMan.h>

#include "auth/rows_in_domain.h"
#include "directory/name_conversions.h"
#include "directory/text.h"
#include "platform/ads/dnutil.h"
#include "platform/win/ascii.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

namespace {

std::string Lower(std::string text) {
    AsciiLowerInPlace(text);
    return text;
}

// The domain DN of a user's DN, returned as a narrow string.
std::string DomainDnOf(std::string const& dn) {
    return N(ConvertUserDNToDomainDN(OrvString(dn.c_str())));
}

} // namespace

std::vector<std::string> OrvMan::normalizeUser(std::string const& user) {
    if (size_t slash = user.find('\\'); slash != std::string::npos)
        return {user.substr(0, slash), user.substr(slash + 1)};
    if (size_t at = user.find('@'); at != std::string::npos)
        return {user.substr(at + 1), user.substr(0, at)};
    return {std::string(), std::string()};
}

// Forest domains come first, then external trusts, with no duplicates removed. The statuses of
// both finds are ignored, so a failed find only shortens the list.
std::vector<std::string> OrvMan::getAllDomainsInForest() {
    char const* const tag = "OrvMan::getAllDomainsInForest";
    OrvThread::InitComEx(tag);
    LogInfo(tag, "fetching list of domain in forest and extenal trusted domains");
    OrvRecordA forest, trusts;
    findForestDomains(OrvString(), forest);
    LogInfo(tag, "total %d domains found in forest", int(forest.entries()));
    findExternalTrustedDomains(OrvString(), trusts);
    LogInfo(tag, "total %d trusted domains found", int(trusts.entries()));
    std::vector<std::string> domains;
    for (OrvRecordA const* list : {&forest, &trusts}) {
        for (unsigned i = 0; i < list->entries(); ++i) {
            domains.emplace_back(N(list->index(i).getKeyString()));
            LogInfo(tag, "adding domain(%s) to the list", domains.back().c_str());
        }
    }
    return domains;
}

// A failed search is returned as an empty table, never as an error. Each row holds at most the
// three requested attributes.
AttributeTable OrvMan::searchForUserNames(std::string const& domainDn, std::string const& filter) {
    OrvThread::InitComEx("OrvMan::searchForUserNames");
    AttributeTable table;
    orvUserAuthentication auth("NTLM");
    if (!auth.searchAD(domainDn, {"distinguishedName", "userPrincipalName", "sAMAccountName"},
                       filter, table, false)) {
        LogInfo("OrvMan::searchForUserNames", "User not found");
        table.clear();
    }
    return table;
}

// The UPN is escaped before it goes into the filter, so characters such as '*' or ')' match
// literally.
AttributeTable OrvMan::getUserAccountByUPN(std::string const& domainDn, std::string const& upn) {
    return searchForUserNames(domainDn,
                              "(&(userPrincipalName=" + ads::EscapeFilterValue(upn) + "))");
}

AttributeTable OrvMan::getUserAccountBySAN(std::string const& domainDn,
                                           std::string const& accountName) {
    AttributeTable found = searchForUserNames(
        domainDn, "(&(sAMAccountName=" + ads::EscapeFilterValue(accountName) + "))");
    // Account names are unique per domain only: the search also returns the namesakes of the
    // child domains, which are those domains' answers, not this one's.
    std::string dn = domainDn.find('=') == std::string::npos
                         ? orvUserAuthentication::convertDomainTextToDistName(domainDn)
                         : domainDn;
    // A domainDn without '=' is domain text and is first converted to a DN, so that DnLiesInDomain
    // compares a DN with a DN. Kept rows are moved out of found.
    AttributeTable mine;
    for (auto& [key, row] : found) {
        std::string rowDn;
        orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", rowDn, 0);
        if (DnLiesInDomain(rowDn, dn)) mine.emplace(key, std::move(row));
    }
    return mine;
}

// Searches by UPN first, but only when the name is a qualified UPN. That search goes to the listed
// domain whose DN equals domainDn, or else to the current domain, and any UPN hit is returned
// alone. Otherwise the account name is searched in every listed domain, and the rows of all
// domains are gathered, so a namesake in two domains gives rows from both.
std::vector<OrvAccountRow> OrvMan::getUserAccountBySANOrUPN(std::string const& user,
                                                            std::string const& domainDn) {
    char const* const tag = "OrvMan::getUserAccountBySANOrUPN";
    std::vector<std::string> parts = normalizeUser(user);
    std::vector<std::string> domains = getAllDomainsInForest();
    LogInfo(tag, "Total domains found %d", int(domains.size()));
    std::string current; // DNS name
    OrvRecord currentDomain;
    if (findCurrentDomain(currentDomain).isOK()) current = N(currentDomain.getKeyString());
    // The current domain is used only when the forest and trust lists are both empty, and only if
    // it was found.
    if (domains.empty()) {
        LogInfo(tag, "getAllDomainsInForest() returned 0 domains. try to find user in current "
                     "domain...");
        LogInfo(tag, "CURRENT DOMAIN IS:%s", current.c_str());
        if (!current.empty()) domains.push_back(current);
    }

    std::vector<OrvAccountRow> rows;
    if (IsQualifiedUPN(OrvString(user.c_str()), OrvString(parts[0].c_str()))) {
        LogInfo(tag, "First do UPN search for user as input is in UPN format");
        std::string where;
        // The loop does not stop at a match; when several names convert to the same DN, the last
        // one is used.
        for (std::string const& domain : domains)
            if (AsciiIEquals(orvUserAuthentication::convertDomainTextToDistName(domain), domainDn))
                where = domain;
        AttributeTable found;
        if (!where.empty()) {
            LogInfo(tag,
                    "Logged-in suffix %s found in the list of available domains. Finding user "
                    "account %s in %s by UPN search",
                    parts[0].c_str(), user.c_str(), where.c_str());
            found = getUserAccountByUPN(where, user);
            if (!found.empty())
                LogInfo(tag, "UPN search for user %s successful in Domain %s\n", user.c_str(),
                        where.c_str());
        } else {
            LogInfo(tag,
                    "Logged-in suffix %s not found in the list of available domains, searching "
                    "for user %s in current domain %s for alternate UPN suffix\n",
                    parts[0].c_str(), user.c_str(), current.c_str());
            if (!current.empty()) found = getUserAccountByUPN(current, user);
            if (!found.empty())
                LogInfo(tag, "UPN search for user %s successful in domain %s\n", user.c_str(),
                        current.c_str());
        }
        if (!found.empty()) {
            updateSearchList(found, &rows);
            return rows;
        }
    }
    LogInfo(tag, "Search user using SAM ");
    for (std::string const& domain : domains) {
        // For a name without a separator, parts[1] is empty, and that empty account name is what
        // gets searched.
        AttributeTable found = getUserAccountBySAN(domain, parts[1]);
        if (found.empty()) continue;
        LogInfo(tag, "SAM search for user %s successful", parts[1].c_str());
        updateSearchList(found, &rows);
    }
    return rows;
}

// Lower-cases both inputs and every row field. It takes the first row whose UPN equals the user,
// or whose account name equals the account part and whose domain DN equals domainDn. It returns
// {domain DN, account, DN}, all lower-cased, or an empty vector.
std::vector<std::string> OrvMan::ValidateUserAndRetrieveAttributes(std::string domainDn,
                                                                   std::string user) {
    char const* const tag = "OrvMan::ValidateUserAndRetrieveAttributes";
    domainDn = Lower(domainDn);
    user = Lower(user);
    std::vector<OrvAccountRow> rows = getUserAccountBySANOrUPN(user, domainDn);
    if (rows.empty()) {
        LogInfo(tag, "getUserAccountBySANOrUPN returned  %d matches, returning now", 0);
        return {};
    }
    std::vector<std::string> parts = normalizeUser(user);
    // The row is a copy, so lower-casing its fields leaves rows unchanged.
    for (OrvAccountRow row : rows) {
        for (std::string& field : row)
            field = Lower(field);
        auto const& [dn, account, upn] = row;
        std::string rowDomain = DomainDnOf(dn);
        LogInfo(tag, "User's Domain name retrieved from userDN is : %s", rowDomain.c_str());
        bool byUpn = !upn.empty() && upn == user;
        // For example, "corp\jo" with domainDn "dc=corp,dc=example" matches a row for "Jo" whose
        // DN lies in that domain, since both sides are lower-cased by now.
        bool byAccount = account == parts[1] && rowDomain == domainDn;
        if (byUpn) LogInfo(tag, "Matched UPN (%s) \n", upn.c_str());
        if (!byUpn && byAccount)
            LogInfo(tag, "userSAN (%s)  and FQDN(%s) \n", account.c_str(), rowDomain.c_str());
        if (!byUpn && !byAccount) {
            LogInfo(tag, "User input didn't match with result set.. next..");
            continue;
        }
        // A matching row with any empty field ends the search with nothing; later rows are not
        // tried.
        if (rowDomain.empty() || account.empty() || dn.empty()) break;
        return {rowDomain, account, dn};
    }
    LogInfo(tag, "No attributes retrieved");
    return {};
}
