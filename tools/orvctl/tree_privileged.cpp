#include "tree_privileged.h"

#include <string>

namespace {

// Groups of the domain, by their relative ids: Domain Admins, Domain Controllers, Read-only
// Domain Controllers.
int const kDomainGroups[] = {512, 516, 521};
// Groups of the forest root domain: Schema Admins, Enterprise Admins.
int const kForestGroups[] = {518, 519};
// Built-in groups: Administrators, Account, Server, Print and Backup Operators.
char const* const kBuiltinGroups[] = {"S-1-5-32-544", "S-1-5-32-548", "S-1-5-32-549",
                                      "S-1-5-32-550", "S-1-5-32-551"};
char const kInChain[] = "1.2.840.113556.1.4.1941";

std::string MemberOf(std::string const& sid) {
    return std::string("(memberOf:") + kInChain + ":=<SID=" + sid + ">)";
}

// One filter for every sign: a primary group names the group by its relative id only, and
// nested membership is followed by the directory itself.
std::string PrivilegedFilter(std::string const& domainSid, std::string const& forestSid) {
    std::string any = "(adminCount=1)(sAMAccountName=krbtgt)";
    for (int rid : kDomainGroups) {
        any += "(primaryGroupID=" + std::to_string(rid) + ")";
        any += MemberOf(domainSid + "-" + std::to_string(rid));
    }
    for (int rid : kForestGroups) {
        if (domainSid == forestSid) any += "(primaryGroupID=" + std::to_string(rid) + ")";
        any += MemberOf(forestSid + "-" + std::to_string(rid));
    }
    for (char const* sid : kBuiltinGroups)
        any += MemberOf(sid);
    return "(&(objectClass=user)(|" + any + "))";
}

std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}

// No rows is an answer: the search reports it as "not found".
bool NoRows(OrvStatus const& status) {
    for (unsigned i = 0; i < status.entries(); ++i)
        if (status.index(i).getCode() != ORV_ERR_NOT_FOUND ||
            S(status.index(i).getKeyString()) != "User or Group not found")
            return false;
    return true;
}

} // namespace

OrvStatus FindPrivilegedAccounts(std::vector<std::string> const& units,
                                 std::vector<PrivilegedAccount>& found) {
    OrvStatus status;
    OrvString forestDn = OrvSysInfo::getForestDNSName().convertDnsDn();
    OrvString forestSid;
    for (std::string const& unit : units) {
        OrvString unitDn(unit.c_str());
        OrvString domainDn = unitDn.convertDnDns().convertDnsDn();
        OrvString domainSid;
        status += OrvMan::getDomainSid(domainDn, domainSid);
        if (status.isError()) return status;
        // Schema and Enterprise Admins are groups of the forest root: the machine's forest.
        if (!forestSid.length()) status += OrvMan::getDomainSid(forestDn, forestSid);
        if (status.isError()) return status;

        OrvSearch request;
        request.asynchronous = 0;
        request.scope = 2;
        request.filter = OrvString(PrivilegedFilter(S(domainSid), S(forestSid)).c_str());
        request.attributes.insert(OrvString("distinguishedName"));
        request.attributes.insert(OrvString("sAMAccountName"));
        OrvRecordA rows;
        OrvStatus searched = OrvMan::search(unitDn, request, rows);
        if (searched.isError() && !NoRows(searched)) {
            status += searched;
            return status;
        }
        for (unsigned i = 0; i < rows.entries(); ++i) {
            OrvRecord const& r = rows.index(i);
            if (i == 0 || r.getCode() != rows.index(i - 1).getCode()) found.push_back({});
            if (r.getKeyString().icompare(OrvString("distinguishedName")))
                found.back().dn = S(r.getValueString());
            else
                found.back().account = S(r.getValueString());
        }
    }
    return status;
}
