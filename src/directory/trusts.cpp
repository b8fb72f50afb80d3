// One trust record as an OrvTrust, and the list of the joined domain's direct trusts.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTrust.h>

#include "core/status_codes.h"
#include "directory/netapi_buffers.h"
#include "directory/text.h"
#include "runtime/log.h"

// Copies the two names and the raw flag, type and attribute words from the record, derives the
// booleans from those words, and then writes the SID text. The returned status holds an error only
// when the SID cannot be turned into text; the names and flags are set by then.
OrvStatus OrvTrust::load(DS_DOMAIN_TRUSTSA const& record) {
    OrvStatus status;
    m_netBiosName = OrvString(record.NetbiosDomainName.c_str());
    m_dnsName = OrvString(record.DnsDomainName.c_str());
    LogInfo("OrvTrust::load", "NetBIOS DN: %s, DNS DN: %s", record.NetbiosDomainName.c_str(),
            record.DnsDomainName.c_str());
    m_flags = record.Flags;
    m_parentIndex = record.ParentIndex;
    m_trustType = record.TrustType;
    m_trustAttributes = record.TrustAttributes;
    LogInfo("OrvTrust::load", "Trust Type: %d, Trust Attributes: %d", int(m_trustType),
            int(m_trustAttributes));
    // Has to come after the three raw assignments above, because setFlags reads m_flags,
    // m_trustType and m_trustAttributes.
    setFlags();
    m_domainSid.empty();
    if (!TrustSidText(record, m_domainSid)) {
        // The Win32 code is read with GetLastError right after TrustSidText fails, so no other
        // system call may come between the two.
        status.isWin32Error(GetLastError());
        status.appendText("Unable to lookup Domain SID.  ConvertSidToStringSid failed..", "");
    }
    return status;
}

// Each boolean is one bit test on a raw word. For example, a type with only the uplevel bit set
// gives m_uplevel and m_downlevelOrUplevel true and m_downlevel false.
void OrvTrust::setFlags() {
    m_inbound = (m_flags & DS_DOMAIN_DIRECT_INBOUND) != 0;
    m_outbound = (m_flags & DS_DOMAIN_DIRECT_OUTBOUND) != 0;
    m_inForest = (m_flags & DS_DOMAIN_IN_FOREST) != 0;
    m_nativeMode = (m_flags & DS_DOMAIN_NATIVE_MODE) != 0;
    m_primary = (m_flags & DS_DOMAIN_PRIMARY) != 0;
    m_treeRoot = (m_flags & DS_DOMAIN_TREE_ROOT) != 0;
    m_downlevel = (m_trustType & TRUST_TYPE_DOWNLEVEL) != 0;
    m_downlevelOrUplevel = (m_trustType & (TRUST_TYPE_DOWNLEVEL | TRUST_TYPE_UPLEVEL)) != 0;
    m_uplevel = (m_trustType & TRUST_TYPE_UPLEVEL) != 0;
    m_nonTransitive = (m_trustAttributes & TRUST_ATTRIBUTE_NON_TRANSITIVE) != 0;
    m_uplevelOnly = (m_trustAttributes & TRUST_ATTRIBUTE_UPLEVEL_ONLY) != 0;
}

// Resets the booleans and the raw words only; the names and the SID keep their values.
void OrvTrust::clear() {
    m_inbound = m_outbound = m_inForest = m_nativeMode = m_primary = m_treeRoot = false;
    m_downlevel = m_downlevelOrUplevel = m_uplevel = m_nonTransitive = m_uplevelOnly = false;
    m_parentIndex = m_flags = m_trustType = m_trustAttributes = 0;
}

namespace {

// Gives the short text that goes into the status and the log for an enumeration failure; any code
// not listed is "Unknown error".
char const* trustErrorText(DWORD err) {
    switch (err) {
    case 1311:
        return "No cached data and no DC";
    case 50:
        return "Function not supported";
    case 1004:
        return "Invalid flag";
    case 1786:
        return "Client side of trust broken";
    case 1787:
        return "Server trust broken or invalid password";
    default:
        return "Unknown error";
    }
}

} // namespace

// Sets the outputs to null and 0 first, so a failure or an empty result leaves the caller nothing
// to free. When records exist, the array is allocated with new[] and belongs to the caller, and
// count is set to its length.
OrvStatus OrvMan::loadTrusts(OrvString const& server, OrvTrust*& trusts, unsigned& count) {
    char const* const tag = "OrvMan::loadTrusts";
    OrvStatus status;
    trusts = nullptr;
    count = 0;
    // An empty server name is passed on as a null name rather than as an empty string.
    bool named = server.length() != 0;
    LogInfo(tag, "Using server name %s", named ? N(server) : "NULL");
    TrustRecords records;
    // Only direct outbound and direct inbound trusts are asked for.
    DWORD err = records.enumerate(named ? N(server) : nullptr,
                                  DS_DOMAIN_DIRECT_OUTBOUND | DS_DOMAIN_DIRECT_INBOUND);
    if (err != 0) {
        char const* text = trustErrorText(err);
        status.addError(ORV_ERR_NO_EXTERNAL_TRUSTS, status_text::kNoExternalTrusts, text);
        LogInfo(tag, " Error '%s' while finding trusted domains. Returning with error", text);
        return status;
    }
    // No records is a success: the status is OK and trusts stays null.
    if (records.count() == 0) {
        LogInfo(tag, "No Trusted Domains founds");
        return status;
    }
    trusts = new OrvTrust[records.count()];
    count = records.count();
    // A record that fails to load is logged but stays in the array and in count, possibly with an
    // empty SID, and the status returned is still OK.
    for (ULONG i = 0; i < records.count(); ++i) {
        OrvStatus loaded = trusts[i].load(records[i]);
        if (loaded.isError()) LogStatus(tag, loaded, u"");
    }
    return status;
}
