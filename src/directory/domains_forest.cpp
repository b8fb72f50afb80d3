// The domains of the forest and the externally trusted ones, and finding a domain among them.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/netapi_buffers.h"
#include "directory/text.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"

#include <memory>

namespace {

// key = DNS name in upper case, value = its DN.
OrvRecord domainRecord(OrvString const& dnsName) {
    // Only the key is upper-cased. The DN is converted from the name as given, so "corp.local"
    // gets the key "CORP.LOCAL" and a value converted from "corp.local".
    OrvString key(dnsName);
    key.toUpper();
    return OrvRecord(key, dnsName.convertDnsDn());
}

// The DN form of a domain given by DN or by DNS name.
OrvString domainDnOf(OrvString const& domain) {
    OrvString upper(domain);
    upper.toUpper();
    // The test runs on an upper-cased copy, so "dc=" in lower case also counts as a DN. A DN comes
    // back unchanged; anything without "DC=" is treated as a DNS name and converted.
    return upper.contains(u"DC=") ? domain : domain.convertDnsDn();
}

// The record of `list` whose value is the domain DN `dn`, or null.
OrvRecord const* findByDn(OrvRecordA const& list, OrvString const& dn) {
    // Linear scan that compares each value without regard to case; the first match wins. The
    // returned pointer is valid only while `list` is neither changed nor destroyed.
    for (unsigned i = 0; i < list.entries(); ++i)
        if (list.index(i).getValueString().icompare(dn)) return &list.index(i);
    return nullptr;
}

} // namespace

OrvStatus OrvMan::findForestDomains(OrvString const& server, OrvRecordA& out) {
    char const* const tag = "OrvMan::findForestDomains";
    OrvStatus status;
    LogInfo(tag, "Finding domains in the forest %s", N(server));
    TrustRecords records;
    // An empty server name is passed as null to the enumeration.
    DWORD err = records.enumerate(server.length() ? N(server) : nullptr, DS_DOMAIN_IN_FOREST);
    if (status.isWin32Error(err)) {
        status.appendText("Unable to get a list of domains in the forest.", server);
        return status;
    }
    for (ULONG i = 0; i < records.count(); ++i) {
        OrvRecord record = domainRecord(OrvString(records[i].DnsDomainName.c_str()));
        // A domain flagged as native mode gets code 1. Every other domain keeps the record's
        // default code.
        if (records[i].Flags & DS_DOMAIN_NATIVE_MODE) record.setCode(1);
        out.insert(record);
    }
    // The count logged is the number enumerated, not the number of entries in `out`.
    LogInfo(tag, "Returning %d domains in the forest %s", int(records.count()), N(server));
    return status;
}

OrvStatus OrvMan::findExternalTrustedDomains(OrvString const& server, OrvRecordA& out) {
    char const* const tag = "OrvMan::findExternalTrustedDomains";
    OrvTrust* loaded = nullptr;
    unsigned count = 0;
    // loadTrusts hands back a raw array. It is taken by the unique_ptr before the error check, so
    // the early return frees it too.
    OrvStatus status = loadTrusts(server, loaded, count);
    std::unique_ptr<OrvTrust[]> trusts(loaded);
    if (status.isError()) return status;
    for (unsigned i = 0; i < count; ++i) {
        OrvTrust const& trust = trusts[i];
        // Only outbound trusts outside the forest that have a DNS name are kept. Domains inside
        // the forest come from findForestDomains.
        if (trust.m_inForest || !trust.m_outbound || trust.m_dnsName.length() == 0) continue;
        // If adding one trust throws, the exception is logged and the loop goes on. The returned
        // status stays as loadTrusts left it.
        try {
            LogInfo(tag, "Domain trust %s is an external trust. Adding to the retun set",
                    N(trust.m_dnsName));
            out.insert(domainRecord(trust.m_dnsName));
        } catch (...) {
            LogInfo(tag, "Found error while adding trusted domain to the list. Continue the "
                         "execution");
        }
    }
    return status;
}

OrvStatus OrvMan::findDomain(OrvString const& name, OrvString& dn) {
    char const* const tag = "OrvMan::findDomain";
    OrvStatus status;
    // dn is cleared first, so it is empty on every path that finds nothing.
    dn.empty();
    // An empty name is not an error: the status is OK and dn is empty.
    if (name.length() == 0) {
        LogInfo(tag, "Domain Name is empty");
        return status;
    }
    OrvRecordA domains;
    // An empty server means the local forest is listed.
    status = findForestDomains(OrvString(), domains);
    if (status.isError()) return status;
    OrvString wanted(name);
    wanted.toUpper();
    for (unsigned i = 0; i < domains.entries(); ++i) {
        // Each domain's DN goes through convertDnRdn and is upper-cased. It must equal the
        // upper-cased name exactly, and the first match in list order wins.
        OrvString label = domains.index(i).getValueString().convertDnRdn();
        label.toUpper();
        if (label == wanted) {
            dn = domains.index(i).getValueString();
            LogInfo(tag, "Found a forest domain for %s", N(name));
            return status;
        }
    }
    LogInfo(tag, "No forest domain matching for %s", N(name));
    // A name that matches no forest domain gets ERROR_NO_SUCH_DOMAIN as an HRESULT, with the name
    // appended.
    status.isError(HRESULT_FROM_WIN32(ERROR_NO_SUCH_DOMAIN));
    status.appendText(OrvString("No forest domain matching"), name);
    return status;
}

OrvStatus OrvMan::verifyDomain(OrvString const& domain, OrvString& dn) {
    char const* const tag = "OrvMan::verifyDomain";
    OrvStatus status;
    dn.empty();
    // wanted is the DN form, whether the caller gave a DN or a DNS name.
    OrvString wanted = domainDnOf(domain);
    OrvRecord current;
    // Lists that could not be read: the domain may be in them, so it is not "not found".
    OrvStatus unread = findCurrentDomain(current);
    // The current domain is compared first without regard to case. A match skips both list reads.
    if (unread.isOK() && wanted.length() != 0 && current.getValueString().icompare(wanted)) {
        LogInfo(tag, "Target domain and  the current domain are same %s", N(domain));
        dn = current.getValueString();
    }
    // The forest is listed first. The external trusts are read only when the forest has no match.
    if (dn.length() == 0 && wanted.length() != 0) {
        OrvRecordA forest, trusts;
        OrvRecord const* found = nullptr;
        OrvStatus listed = findForestDomains(OrvString(), forest);
        if (listed.isOK())
            found = findByDn(forest, wanted);
        else
            unread += listed;
        if (!found) {
            listed = findExternalTrustedDomains(OrvString(), trusts);
            if (listed.isOK())
                found = findByDn(trusts, wanted);
            else
                unread += listed;
        }
        if (found) dn = found->getValueString();
    }
    // When nothing matched, any read failure is returned in place of not found. For example, a
    // forest read that failed plus a trust list without the domain returns the forest error.
    if (dn.length() == 0) {
        if (unread.isError()) return unread;
        // All lists were read and none holds the domain, so the result is ORV_ERR_DOMAIN_NOT_FOUND
        // naming the caller's input.
        status.addError(ORV_ERR_DOMAIN_NOT_FOUND, status_text::kNoDomainFound, domain);
        return status;
    }
    OrvStatus step;
    OrvString path;
    // A found domain must also yield an LDAP path. If it does not, the error is returned while dn
    // stays set, and the path itself is discarded.
    step = getDomainLDAP(dn, path);
    if (step.isError()) {
        status += step;
        status.appendText("Cannot reach domain", dn);
    }
    return status;
}
