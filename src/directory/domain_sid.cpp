// A domain's SID, and its Domain Admins group found by the well-known RID 512.
#include <orvlib/OrvMan.h>

#include "directory/attribute_text.h"
#include "directory/netapi_buffers.h"
#include "directory/text.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

// Looks for `domainDn` among the trusts known to this machine's domain (its primary domain and
// direct inbound and outbound trusts), comparing DNS names without regard to case, and returns the
// matching record's SID as text.
OrvStatus OrvMan::getDomainSid(OrvString const& domainDn, OrvString& sid) {
    char const* const tag = "OrvMan::getDomainSid";
    OrvStatus status;
    OrvString dns = domainDn.convertDnDns();
    TrustRecords records;
    DWORD err = records.enumerate(nullptr, DS_DOMAIN_DIRECT_OUTBOUND | DS_DOMAIN_PRIMARY |
                                               DS_DOMAIN_DIRECT_INBOUND);
    if (status.isWin32Error(err)) {
        status.appendText("Unable to lookup Domain SID.  DsEnumerateDomainTrusts failed.",
                          domainDn);
        return status;
    }
    for (ULONG i = 0; i < records.count(); ++i) {
        // Records whose DNS name differs from `dns` are skipped.
        if (!OrvString(records[i].DnsDomainName.c_str()).icompare(dns)) continue;
        LogInfo(tag, "Found a matching domain for %s", N(domainDn));
        OrvString text;
        if (!TrustSidText(records[i], text)) {
            // The error code is read right after the conversion fails.
            status.isWin32Error(GetLastError());
            status.appendText("Unable to lookup Domain SID.  ConvertSidToStringSid failed.",
                              domainDn);
            return status;
        }
        sid = text;
        LogInfo(tag, "Converted domain SID: %s", N(sid));
        return status;
    }
    // An unknown domain has no SID: say so rather than succeed with an empty one.
    status.isWin32Error(ERROR_NO_SUCH_DOMAIN);
    status.appendText("Unable to lookup Domain SID.", domainDn);
    return status;
}

OrvStatus OrvMan::getDomainAdminsDN(OrvString const& domainDn, OrvString& dn) {
    char const* const tag = "OrvMan::getDomainAdminsDN";
    OrvThread::InitComEx(tag);
    OrvString sid;
    OrvStatus status = getDomainSid(domainDn, sid);
    if (status.isError()) {
        status.appendText("Unable to lookup information about the Domain Admins group.", domainDn);
        return status;
    }
    // For example, a domain SID text S gives "S-512".
    sid += "-512";
    OrvString host;
    // The controller is looked up by the domain's DNS name, converted from `domainDn`.
    DWORD err = FindControllerHost(nullptr, domainDn.convertDnDns().w_str(), kDcFlags, host);
    if (status.isWin32Error(err)) {
        status.appendText(
            "Unable to find a domain controller to get information about the Domain Admins group.",
            domainDn);
        return status;
    }
    OrvString path = OrvString("LDAP://") + host + OrvString("/<SID=") + sid + OrvString(">");
    LogInfo(tag, "Constructed LDAP binding --> %s", N(path));
    status = ReadPathText(path, BindCredentials{}, u"distinguishedName",
                          "Cannot find object from SID to obtain the DN",
                          "Cannot find path to object from SID", dn);
    if (status.isError()) return status;
    LogInfo(tag, "Got the dstinguished name of domain admin --> %s", N(dn));
    return status;
}
