#include "tree_privileged.h"

#include <string>
#include <vector>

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

// Membership, direct or nested, of the group named by `dn` (a DN or "<SID=...>").
std::string MemberOf(std::string const& dn) {
    return std::string("(memberOf:") + kInChain + ":=" + dn + ")";
}

std::string BySid(std::string const& sid) {
    return "<SID=" + sid + ">";
}

// One filter for every sign: a primary group names the group by its relative id only, and
// nested membership is followed by the directory itself.
std::string PrivilegedFilter(std::string const& domainSid, std::string const& forestSid,
                             std::vector<std::string> const& builtinDns) {
    std::string any = "(adminCount=1)(sAMAccountName=krbtgt)";
    for (int rid : kDomainGroups) {
        any += "(primaryGroupID=" + std::to_string(rid) + ")";
        any += MemberOf(BySid(domainSid + "-" + std::to_string(rid)));
    }
    for (int rid : kForestGroups) {
        if (domainSid == forestSid) any += "(primaryGroupID=" + std::to_string(rid) + ")";
        any += MemberOf(BySid(forestSid + "-" + std::to_string(rid)));
    }
    for (std::string const& dn : builtinDns)
        any += MemberOf(dn);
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

// The SID of the domain whose head is `domainDn`, as the domain object itself gives it.
OrvStatus DomainSid(OrvString const& domainDn, std::string& sid) {
    OrvSearch request;
    request.asynchronous = 0;
    request.scope = 0;
    request.filter = OrvString("(objectClass=domain)");
    request.attributes.insert(OrvString("objectSid"));
    OrvRecordA rows;
    OrvStatus status = OrvMan::search(domainDn, request, rows);
    if (status.isOK() && rows.entries() > 0) sid = S(rows.index(0).getValueString());
    return status;
}

// The DNs of the built-in groups of the domain: their SIDs are the same in every domain, so
// they are named by DN.
OrvStatus BuiltinGroupDns(OrvString const& domainDn, std::vector<std::string>& dns) {
    OrvSearch request;
    request.asynchronous = 0;
    request.scope = 2;
    std::string any;
    for (char const* sid : kBuiltinGroups)
        any += std::string("(objectSid=") + sid + ")";
    request.filter = OrvString(("(&(objectClass=group)(|" + any + "))").c_str());
    request.attributes.insert(OrvString("distinguishedName"));
    OrvRecordA rows;
    OrvStatus status = OrvMan::search(domainDn, request, rows);
    if (status.isError() && !NoRows(status)) return status;
    for (unsigned i = 0; i < rows.entries(); ++i)
        dns.push_back(S(rows.index(i).getValueString()));
    return OrvStatus();
}

} // namespace

OrvStatus FindPrivilegedAccounts(std::vector<std::string> const& units,
                                 std::vector<PrivilegedAccount>& found) {
    OrvStatus status;
    OrvString forestDn = OrvSysInfo::getForestDNSName().convertDnsDn();
    std::string forestSid;
    for (std::string const& unit : units) {
        OrvString unitDn(unit.c_str());
        OrvString domainDn = unitDn.convertDnDns().convertDnsDn();
        std::string domainSid;
        status += DomainSid(domainDn, domainSid);
        // Schema and Enterprise Admins are groups of the forest root: the machine's forest,
        // or this domain when the machine names none.
        if (status.isOK() && forestSid.empty()) {
            if (forestDn.length())
                status += DomainSid(forestDn, forestSid);
            else
                forestSid = domainSid;
        }
        std::vector<std::string> builtinDns;
        if (status.isOK()) status += BuiltinGroupDns(domainDn, builtinDns);
        if (status.isError()) return status;

        OrvSearch request;
        request.asynchronous = 0;
        request.scope = 2;
        request.filter = OrvString(PrivilegedFilter(domainSid, forestSid, builtinDns).c_str());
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
