/*
 * A trust entry is a copyable value that load fills from one platform trust record, keeping the
 * raw flag, type and attribute words beside the booleans drawn from them. The static members run
 * the process-wide map, which loadTrustedDomainsMap fills for a given server (optionally with an
 * instance's credentials) and which is then queried by SID.
 */
#pragma once
// OrvTrust: one trusted or forest domain, and the process-wide map of trusted domains keyed
// by domain SID.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/export.h>
#include <orvlib/wintypes.h>

#include <cstdint>

// Only declared: load takes the record by reference, so the platform's full definition is needed
// only where load is defined.
struct DS_DOMAIN_TRUSTSA;
class OrvInstanceCredentials;

class ORVLIB_API OrvTrust {
public:
    OrvTrust() = default;
    OrvTrust(OrvTrust const& other) = default;
    OrvTrust(OrvTrust&& other) noexcept = default;
    OrvTrust& operator=(OrvTrust const& other) = default;
    OrvTrust& operator=(OrvTrust&& other) noexcept = default;
    virtual ~OrvTrust() = default;

    // Copies one trust record and derives the flags and the SID text.
    OrvStatus load(DS_DOMAIN_TRUSTSA const& record);
    void setFlags();
    void clear();

    OrvString m_netBiosName;
    OrvString m_dnsName;
    bool m_inbound = false;
    bool m_outbound = false;
    bool m_inForest = false;
    bool m_nativeMode = false;
    bool m_primary = false;
    bool m_treeRoot = false;
    // Copied from the record's ParentIndex: in the platform's enumeration, the position of the
    // parent domain, meaningful only for a forest domain that is not a tree root.
    std::uint32_t m_parentIndex = 0;
    bool m_downlevel = false;
    bool m_downlevelOrUplevel = false;
    bool m_uplevel = false;
    bool m_nonTransitive = false;
    bool m_uplevelOnly = false;
    OrvString m_domainSid;
    // Raw Flags, TrustType and TrustAttributes words of the record, from which the booleans above
    // are drawn.
    std::uint32_t m_flags = 0;
    std::uint32_t m_trustType = 0;
    std::uint32_t m_trustAttributes = 0;

    // The trusted-domain map.
    static OrvStatus loadTrustedDomainsMap(OrvString const& server,
                                           OrvInstanceCredentials* instance);
    static bool isTrustedDomain(OrvString const& domainSid);
    static OrvStatus isForeignSidInTrustedDomains(OrvString const& sid, bool& trusted,
                                                  OrvInstanceCredentials* instance);
    static bool isTrustedDomainsInitialized();
    static void ClearTrustedDomainMap();
};
