// Principals of domains outside the forest: recognising their DNs, the SID a foreign-principal
// object stands for, and binding the principal itself in its trusted domain.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/OrvGroup.h"
#include "directory/credentials.h"
#include "directory/netapi_buffers.h"
#include "directory/text.h"
#include "platform/security/sid.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <span>

namespace {

// Builds the kForeignSidFailed text followed by the given ending.
OrvString foreignSidText(char const* ending) {
    OrvString text(status_text::kForeignSidFailed);
    text += ending;
    return text;
}

} // namespace

OrvStatus OrvMan::convertForeignDnSid(OrvString const& dn, OrvString& sid) {
    OrvStatus status;
    ComPtr<IADs> object;
    // The object is bound with a null instance, so no instance credentials are passed.
    HRESULT hr = OrvGroup::getAdObject(nullptr, object, dn);
    if (status.isError(hr)) {
        status.appendText(foreignSidText("Cannot bind to object to obtain the SID"), dn);
        return status;
    }
    VARIANT value;
    hr = object->Get(u"objectSid", value);
    if (status.isError(hr)) {
        status.appendText(foreignSidText("Failed to get the objectSid attribute."), dn);
        return status;
    }
    // A null result means the value holds no byte data, which is reported as
    // E_ADS_CANT_CONVERT_DATATYPE.
    Variant::Bytes const* bytes = value.bytes();
    if (!bytes) {
        status.isError(E_ADS_CANT_CONVERT_DATATYPE);
        status.appendText(foreignSidText("Failed to access array data."), dn);
        return status;
    }
    // Bytes that hold no SID count as no data: they must not be read as one.
    if (bytes->empty() || !IsValidSid(std::span<BYTE const>(*bytes))) {
        // An empty byte array and bytes that IsValidSid rejects both get
        // ORV_ERR_FOREIGN_SID_EMPTY.
        status.addError(ORV_ERR_FOREIGN_SID_EMPTY, foreignSidText(status_text::kForeignSidEmpty),
                        dn);
        return status;
    }
    // The SID is returned in bind-path form: "<SID=" plus the hex from convertSidHexSid plus ">".
    sid = OrvString("<SID=") + OrvString::convertSidHexSid(const_cast<BYTE*>(bytes->data())) +
          OrvString(">");
    return status;
}

OrvStatus OrvMan::isForeignDN(OrvString const& dn, bool& foreign) {
    // An empty domain means the forest of the local machine is listed.
    return isForeignDN(dn, OrvString(), foreign);
}

OrvStatus OrvMan::isForeignDN(OrvString const& dn, OrvString const& domain, bool& foreign) {
    // foreign is set to false before any return, so every error leaves it false.
    foreign = false;
    OrvString upperDn(dn);
    upperDn.toUpper();
    if (!upperDn.contains(u"DC=")) {
        // Without a domain part there is nothing to compare with the forest.
        OrvStatus status;
        status.isError(E_INVALIDARG);
        status.appendText(OrvString("Not the DN of an object in a domain"), dn);
        return status;
    }
    OrvRecordA forest;
    OrvString server = domain;
    OrvString upper(domain);
    upper.toUpper();
    // A domain given as a DN is converted to its DNS name to choose the server. A DNS name is used
    // as it is, and an empty one stays empty.
    if (upper.contains(u"DC=")) server = domain.convertDnDns();
    OrvStatus status = findForestDomains(server, forest);
    if (status.isError()) return status;
    OrvString dns = dn.convertDnDns();
    // foreign is true unless the DN's DNS form equals a forest domain key without regard to case.
    // The loop does not stop at a match, which leaves the result unchanged.
    foreign = true;
    for (unsigned i = 0; i < forest.entries(); ++i)
        if (forest.index(i).getKeyString().icompare(dns)) foreign = false;
    return status;
}

HRESULT OrvMan::bindForeignSecurityPrincipalEx(OrvString const& sid, IID iid,
                                               std::shared_ptr<IUnknown>& out,
                                               OrvInstanceCredentials* instance) {
    char const* const tag = "OrvMan::bindForeignSecurityPrincipalEx";
    OrvThread::InitComEx(tag);
    out.reset();
    // The credentials come from the instance, or from the authentication settings when there is no
    // instance.
    BindCredentials credentials = InstanceOrAuthCredentials(instance);
    std::optional<sec::Sid> parsed = sec::Sid::fromString(sid.view());
    // A SID that does not parse returns E_INVALIDARG before any lookup.
    if (!parsed) return E_INVALIDARG;
    OrvString hexSid(parsed->toHex().c_str());
    // The domain part of the principal SID is what each trust's SID is compared with.
    OrvString domainSid = sid.convertSecurityPrincipalSidDomainSid();

    HRESULT hr = E_FAIL;
    TrustRecords records;
    // If the enumeration fails, the loop is skipped, hr stays E_FAIL and the serverless bind below
    // runs.
    if (records.enumerate(nullptr, DS_DOMAIN_IN_FOREST | DS_DOMAIN_DIRECT_OUTBOUND |
                                       DS_DOMAIN_PRIMARY | DS_DOMAIN_DIRECT_INBOUND) == 0) {
        ULONG last = records.count();
        for (ULONG idx = 0; idx < last; ++idx) {
            DS_DOMAIN_TRUSTSA const& trust = records[idx];
            // Downlevel trusts are skipped.
            if (trust.TrustType & TRUST_TYPE_DOWNLEVEL) continue;
            OrvString trustSid;
            if (!TrustSidText(trust, trustSid) || !trustSid.icompare(domainSid)) continue;
            OrvString host;
            // If no controller host is found, the loop ends with hr still E_FAIL, so the
            // serverless bind follows.
            if (FindControllerHost(nullptr, OrvString(trust.DnsDomainName.c_str()).w_str(),
                                   kDcFlags, host) != 0)
                break;
            OrvString path =
                OrvString("LDAP://") + host + OrvString("/<SID=") + hexSid + OrvString(">");
            hr = ADsOpenObject(path.w_str(), credentials.user(), credentials.password(),
                               ADS_SECURE_AUTHENTICATION | ADS_SERVER_BIND, iid, out);
            if (hr < 0)
                LogInfo(tag, "idx/last: %d/%d hr: 0x%X Cannot find object from SID (serverful): %s",
                        int(idx), int(last), unsigned(hr), N(path));
            // Only the first trust whose SID matches is tried, whether its bind succeeded or not.
            break;
        }
    }
    // No matching trust, no controller or a failed server bind all lead here: the path without a
    // host and without ADS_SERVER_BIND.
    if (hr < 0) {
        OrvString path = OrvString("LDAP://") + OrvString("<SID=") + hexSid + OrvString(">");
        hr = ADsOpenObject(path.w_str(), credentials.user(), credentials.password(),
                           ADS_SECURE_AUTHENTICATION, iid, out);
        if (hr < 0) LogInfo(tag, "Cannot find object from SID (serverless)");
    }
    return hr;
}
