/*
 * A table of well-known SIDs with their SDDL aliases, domain names and account names, and lookups
 * in both directions. Entries hold either a fixed SID or a RID that resolve joins at lookup time
 * to the context's domain SID or root domain SID. An entry resolves to nothing when the context
 * lacks that domain. Every lookup scans the table in order and returns at the first match, so
 * table order settles ties.
 */
#include "platform/security/wellknown.h"

#include "platform/security/textutil.h"
#include "platform/win/ascii.h"

namespace sec {
namespace {

constexpr char const* NT = "NT AUTHORITY";
constexpr char const* BI = "BUILTIN";
constexpr char const* ML = "Mandatory Label";
// Domain name for entries outside the NT AUTHORITY, BUILTIN and Mandatory Label groups.
constexpr char const* NONE = "";

// ABS hands the brace list to the constexpr Sid constructor, so {5, {32, 544}} becomes
// S-1-5-32-544. DOM and ROOT keep only a RID and a null domain, because both come from the
// DomainContext.
#define ABS(alias, dom, name, ...)                                                                 \
    { alias, SidScope::Absolute, Sid __VA_ARGS__, 0, dom, name }
#define DOM(alias, rid, name)                                                                      \
    { alias, SidScope::Domain, Sid{}, rid, nullptr, name }
#define ROOT(alias, rid, name)                                                                     \
    { alias, SidScope::RootDomain, Sid{}, rid, nullptr, name }

// Lookups return the first match, so the position of an entry decides which one is found.
constexpr WellKnownSid kTable[] = {
    ABS(nullptr, NONE, "NULL SID", {0, {0}}),
    ABS("WD", NONE, "Everyone", {1, {0}}),
    ABS(nullptr, NONE, "LOCAL", {2, {0}}),
    ABS(nullptr, NONE, "CONSOLE LOGON", {2, {1}}),
    ABS("CO", NONE, "CREATOR OWNER", {3, {0}}),
    ABS("CG", NONE, "CREATOR GROUP", {3, {1}}),
    ABS(nullptr, NONE, "CREATOR OWNER SERVER", {3, {2}}),
    ABS(nullptr, NONE, "CREATOR GROUP SERVER", {3, {3}}),
    ABS("OW", NONE, "OWNER RIGHTS", {3, {4}}),
    ABS(nullptr, NT, "DIALUP", {5, {1}}),
    ABS("NU", NT, "NETWORK", {5, {2}}),
    ABS(nullptr, NT, "BATCH", {5, {3}}),
    ABS("IU", NT, "INTERACTIVE", {5, {4}}),
    ABS("SU", NT, "SERVICE", {5, {6}}),
    ABS("AN", NT, "ANONYMOUS LOGON", {5, {7}}),
    ABS(nullptr, NT, "PROXY", {5, {8}}),
    ABS("ED", NT, "ENTERPRISE DOMAIN CONTROLLERS", {5, {9}}),
    ABS("PS", NT, "SELF", {5, {10}}),
    ABS("AU", NT, "Authenticated Users", {5, {11}}),
    ABS("RC", NT, "RESTRICTED", {5, {12}}),
    ABS(nullptr, NT, "TERMINAL SERVER USER", {5, {13}}),
    ABS(nullptr, NT, "REMOTE INTERACTIVE LOGON", {5, {14}}),
    ABS(nullptr, NT, "This Organization", {5, {15}}),
    ABS(nullptr, NT, "IUSR", {5, {17}}),
    ABS("SY", NT, "SYSTEM", {5, {18}}),
    ABS("LS", NT, "LOCAL SERVICE", {5, {19}}),
    ABS("NS", NT, "NETWORK SERVICE", {5, {20}}),
    ABS("WR", NT, "WRITE RESTRICTED", {5, {33}}),
    ABS(nullptr, NT, "Other Organization", {5, {1000}}),
    ABS(nullptr, NT, "NTLM Authentication", {5, {64, 10}}),
    ABS(nullptr, NT, "SChannel Authentication", {5, {64, 14}}),
    ABS(nullptr, NT, "Digest Authentication", {5, {64, 21}}),
    ABS(nullptr, BI, "BUILTIN", {5, {32}}),
    ABS("BA", BI, "Administrators", {5, {32, 544}}),
    ABS("BU", BI, "Users", {5, {32, 545}}),
    ABS("BG", BI, "Guests", {5, {32, 546}}),
    ABS("PU", BI, "Power Users", {5, {32, 547}}),
    ABS("AO", BI, "Account Operators", {5, {32, 548}}),
    ABS("SO", BI, "Server Operators", {5, {32, 549}}),
    ABS("PO", BI, "Print Operators", {5, {32, 550}}),
    ABS("BO", BI, "Backup Operators", {5, {32, 551}}),
    ABS("RE", BI, "Replicator", {5, {32, 552}}),
    ABS("RU", BI, "Pre-Windows 2000 Compatible Access", {5, {32, 554}}),
    ABS("RD", BI, "Remote Desktop Users", {5, {32, 555}}),
    ABS("NO", BI, "Network Configuration Operators", {5, {32, 556}}),
    ABS(nullptr, BI, "Incoming Forest Trust Builders", {5, {32, 557}}),
    ABS("MU", BI, "Performance Monitor Users", {5, {32, 558}}),
    ABS("LU", BI, "Performance Log Users", {5, {32, 559}}),
    ABS(nullptr, BI, "Windows Authorization Access Group", {5, {32, 560}}),
    ABS(nullptr, BI, "Terminal Server License Servers", {5, {32, 561}}),
    ABS(nullptr, BI, "Distributed COM Users", {5, {32, 562}}),
    ABS("IS", BI, "IIS_IUSRS", {5, {32, 568}}),
    ABS("CY", BI, "Cryptographic Operators", {5, {32, 569}}),
    ABS("ER", BI, "Event Log Readers", {5, {32, 573}}),
    ABS("CD", BI, "Certificate Service DCOM Access", {5, {32, 574}}),
    ABS("RA", BI, "RDS Remote Access Servers", {5, {32, 575}}),
    ABS("ES", BI, "RDS Endpoint Servers", {5, {32, 576}}),
    ABS("MS", BI, "RDS Management Servers", {5, {32, 577}}),
    ABS("HA", BI, "Hyper-V Administrators", {5, {32, 578}}),
    ABS("AA", BI, "Access Control Assistance Operators", {5, {32, 579}}),
    ABS("RM", BI, "Remote Management Users", {5, {32, 580}}),
    ABS("LW", ML, "Low Mandatory Level", {16, {4096}}),
    ABS("ME", ML, "Medium Mandatory Level", {16, {8192}}),
    ABS("MP", ML, "Medium Plus Mandatory Level", {16, {8448}}),
    ABS("HI", ML, "High Mandatory Level", {16, {12288}}),
    ABS("SI", ML, "System Mandatory Level", {16, {16384}}),
    ROOT("RO", 498, "Enterprise Read-only Domain Controllers"),
    DOM("LA", 500, "Administrator"),
    DOM("LG", 501, "Guest"),
    DOM(nullptr, 502, "krbtgt"),
    DOM("DA", 512, "Domain Admins"),
    DOM("DU", 513, "Domain Users"),
    DOM("DG", 514, "Domain Guests"),
    DOM("DC", 515, "Domain Computers"),
    DOM("DD", 516, "Domain Controllers"),
    DOM("CA", 517, "Cert Publishers"),
    ROOT("SA", 518, "Schema Admins"),
    ROOT("EA", 519, "Enterprise Admins"),
    DOM("PA", 520, "Group Policy Creator Owners"),
    DOM(nullptr, 521, "Read-only Domain Controllers"),
    DOM("CN", 522, "Cloneable Domain Controllers"),
    DOM("AP", 525, "Protected Users"),
    DOM("KA", 526, "Key Admins"),
    ROOT("EK", 527, "Enterprise Key Admins"),
    DOM("RS", 553, "RAS and IAS Servers"),
    DOM(nullptr, 571, "Allowed RODC Password Replication Group"),
    DOM(nullptr, 572, "Denied RODC Password Replication Group"),
};

#undef ABS
#undef DOM
#undef ROOT

// Domain entries need ctx.domainSid, and root entries need ctx.root(). withRid also fails on a
// base that already has 15 sub-authorities. The return after the switch covers enum values outside
// the three cases.
std::optional<Sid> resolve(WellKnownSid const& e, DomainContext const& ctx) {
    switch (e.scope) {
    case SidScope::Absolute:
        return e.sid;
    case SidScope::Domain:
        return ctx.domainSid ? ctx.domainSid->withRid(e.rid) : std::nullopt;
    case SidScope::RootDomain:
        return ctx.root() ? ctx.root()->withRid(e.rid) : std::nullopt;
    }
    return std::nullopt;
}

// Absolute entries widen the table's ASCII domain, so SYSTEM gives "NT AUTHORITY" and Everyone
// gives an empty name. Domain entries use the context's names.
std::u16string domainNameOf(WellKnownSid const& e, DomainContext const& ctx) {
    switch (e.scope) {
    case SidScope::Absolute:
        return detail::wideFromAscii(e.domain);
    case SidScope::Domain:
        return ctx.domainName;
    case SidScope::RootDomain:
        return ctx.rootName();
    }
    return {};
}

} // namespace

std::span<WellKnownSid const> WellKnownSids() {
    return kTable;
}

// Domain entries can match only when the context supplies their domain. With domain
// S-1-5-21-1-2-3, the SID S-1-5-21-1-2-3-512 yields the context's domain name with "Domain
// Admins".
std::optional<AccountName> LookupWellKnownSid(Sid const& sid, DomainContext const& ctx) {
    for (auto const& e : kTable) {
        auto s = resolve(e, ctx);
        if (s && *s == sid) return AccountName{domainNameOf(e, ctx), detail::wideFromAscii(e.name)};
    }
    return std::nullopt;
}

// Splits at the first backslash, so "nt authority\system" compares the domain and the name,
// case-insensitively, and gives S-1-5-18. A bare name matches whatever the entry's domain. An
// entry whose name matches but cannot resolve is skipped, and the scan continues.
std::optional<Sid> LookupWellKnownName(std::u16string_view name, DomainContext const& ctx) {
    std::u16string_view domain;
    bool hasDomain = false;
    if (auto p = name.find(u'\\'); p != std::u16string_view::npos) {
        domain = name.substr(0, p);
        name = name.substr(p + 1);
        hasDomain = true;
    }
    for (auto const& e : kTable) {
        if (!AsciiIEquals(name, detail::wideFromAscii(e.name))) continue;
        if (hasDomain && !AsciiIEquals(domain, domainNameOf(e, ctx))) continue;
        if (auto s = resolve(e, ctx)) return s;
    }
    return std::nullopt;
}

// Only domain and root-domain entries count, so 512 gives "Domain Admins", while RIDs of absolute
// SIDs are never reported.
char const* WellKnownRidName(std::uint32_t rid) {
    for (auto const& e : kTable)
        if (e.scope != SidScope::Absolute && e.rid == rid) return e.name;
    return nullptr;
}

// Stops at the first alias match even when it cannot resolve. Without a domain SID in the context,
// "da" or "DA" yields nullopt instead of searching further.
std::optional<Sid> SidFromSddlAlias(std::string_view alias, DomainContext const& ctx) {
    if (alias.size() != 2) return std::nullopt;
    char a0 = AsciiUpper(alias[0]), a1 = AsciiUpper(alias[1]);
    for (auto const& e : kTable)
        if (e.alias && e.alias[0] == a0 && e.alias[1] == a1) return resolve(e, ctx);
    return std::nullopt;
}

// SIDs with no alias, such as the NULL SID, yield nullopt. Domain aliases are found only when the
// context resolves them to this exact SID.
std::optional<std::string_view> SddlAliasOf(Sid const& sid, DomainContext const& ctx) {
    for (auto const& e : kTable) {
        if (!e.alias) continue;
        auto s = resolve(e, ctx);
        if (s && *s == sid) return std::string_view(e.alias);
    }
    return std::nullopt;
}

} // namespace sec
