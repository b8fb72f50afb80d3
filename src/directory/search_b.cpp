// OrvMan::searchB: a search through the authentication service (global catalog first) that
// fills one OrvRecordB from the row lying in the given domain.
#include <orvlib/OrvMan.h>

#include "auth/rows_in_domain.h"
#include "core/status_codes.h"
#include "directory/credentials.h"
#include "directory/search_failure.h"
#include "directory/text.h"
#include "runtime/log.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

char const* const kTag = "OrvMan::searchB";

// The row's first value of `attribute`, logged as it is read.
std::string Result(AttributeRow const& row, char const* attribute) {
    std::string value;
    // Index 0 takes the first value; value stays empty when the row has none, and the log says so.
    orvUserAuthentication::getAttributeFromRow(row, attribute, value, 0);
    LogInfo(kTag, "Results from orvUserAuthentication::searchAD %s = %s ", attribute,
            value.empty() ? "No Value Returned" : value.c_str());
    return value;
}

} // namespace

// Resolves domain to a DNS name, searches it with the requested attributes plus six fixed ones,
// picks the row whose DN lies in that domain, and copies the fixed attributes into out. The
// instance argument is unused.
OrvStatus OrvMan::searchB(OrvString const& domain, OrvSearch& request, OrvRecordB& out,
                          OrvString const& user, OrvString const& password,
                          OrvInstanceCredentials* /*instance*/) {
    OrvStatus status;
    OrvCredentialScope credentials(s_GroupChangesTlsIndex, user, password);

    std::vector<std::string> attributes;
    for (unsigned i = 0; i < request.attributes.entries(); ++i)
        attributes.emplace_back(N(request.attributes.index(i)));
    // Appended even when the request names them too, since the fields set below read each of them.
    for (char const* extra : {"sAMAccountName", "distinguishedName", "userPrincipalName",
                              "objectGUID", "objectSid", "primaryGroupID"})
        attributes.emplace_back(extra);

    LogInfo(kTag, "SearchB performing a Global Catalog Search for User");
    // The authentication object is made for NTLM.
    orvUserAuthentication auth("NTLM");
    std::string domainText(N(domain));
    // A domain given as a DN needs no NetBIOS translation (which only knows NetBIOS names).
    bool isDn =
        domainText.find("DC=") != std::string::npos || domainText.find("dc=") != std::string::npos;
    // e.g. "DC=corp,DC=example" is used as is, while "CORP" goes through the NetBIOS lookup first.
    std::string domainDn =
        isDn ? domainText : orvUserAuthentication::convertNetbiosDNtoDistinguishedDN(domainText);
    // searchAD takes the DNS form, so even a DN argument is converted.
    std::string dnsName = orvUserAuthentication::convertDistinguishedNameToFQDN(domainDn);
    std::string filter(N(request.filter));
    LogInfo(kTag,
            "Calling orvUserAuthentication::searchAD('%s',vAttributes,'%s',attributesSearch);",
            dnsName.c_str(), filter.c_str());
    AttributeTable table;
    if (!auth.searchAD(dnsName, attributes, filter, table, false)) {
        // When SearchFailed returns false, a generic not-found error is added instead.
        if (!SearchFailed(auth, status, "Cannot search for the user in", domain))
            status.addError(ORV_ERR_NOT_FOUND, status_text::kUserOrGroupNotFound, domain);
        return status;
    }

    // The domain's DN form selects the row. FindRowInDomain fills both row and key, and no match
    // means not found.
    AttributeRow row;
    std::string key;
    // The row of this domain: the search also returns the child domains' namesakes.
    if (!FindRowInDomain(table, orvUserAuthentication::convertDomainTextToDistName(dnsName), row,
                         key)) {
        status.addError(ORV_ERR_NOT_FOUND, status_text::kUserOrGroupNotFound, domain);
        return status;
    }
    out.setKey(key.c_str());
    out.setSid(Result(row, "objectSid").c_str());
    // atoi gives 0 when the attribute is missing or not a number.
    out.setPrimaryGroupID(std::atoi(Result(row, "primaryGroupID").c_str()));
    out.setValue(Result(row, "distinguishedName").c_str());
    out.setGuid(Result(row, "objectGUID").c_str());
    out.setMsg(Result(row, "userPrincipalName").c_str());
    out.setsAMAccountName(Result(row, "sAMAccountName").c_str());
    LogInfo(kTag, "The search for user info is completed");
    return status;
}

// Searches with no explicit account and no instance.
OrvStatus OrvMan::searchB(OrvString const& domain, OrvSearch& request, OrvRecordB& out) {
    return searchB(domain, request, out, OrvString(), OrvString(), nullptr);
}
