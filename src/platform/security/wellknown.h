#pragma once
// Well-known SIDs, their names as the original platform shows them (English system), and
// their SDDL aliases. Three kinds: absolute SIDs ("NT AUTHORITY\SYSTEM", S-1-5-18), SIDs
// relative to the account domain (Domain Admins = domain SID + 512) and SIDs relative to the
// forest root domain (Enterprise Admins = root domain SID + 519).
#include "platform/security/sid.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sec {

// Constants for code that names a well-known SID directly.
namespace wk {
inline constexpr Sid Null{0, {0}};
inline constexpr Sid Everyone{1, {0}};
inline constexpr Sid CreatorOwner{3, {0}};
inline constexpr Sid CreatorGroup{3, {1}};
inline constexpr Sid OwnerRights{3, {4}};
inline constexpr Sid NtAuthority{5, {}};
inline constexpr Sid Network{5, {2}};
inline constexpr Sid Interactive{5, {4}};
inline constexpr Sid Service{5, {6}};
inline constexpr Sid Anonymous{5, {7}};
inline constexpr Sid EnterpriseDomainControllers{5, {9}};
inline constexpr Sid PrincipalSelf{5, {10}};
inline constexpr Sid AuthenticatedUsers{5, {11}};
inline constexpr Sid LocalSystem{5, {18}};
inline constexpr Sid LocalService{5, {19}};
inline constexpr Sid NetworkService{5, {20}};
inline constexpr Sid Builtin{5, {32}};
inline constexpr Sid BuiltinAdministrators{5, {32, 544}};
inline constexpr Sid BuiltinUsers{5, {32, 545}};
inline constexpr Sid BuiltinGuests{5, {32, 546}};
inline constexpr Sid AccountOperators{5, {32, 548}};
inline constexpr Sid ServerOperators{5, {32, 549}};
inline constexpr Sid PrintOperators{5, {32, 550}};
inline constexpr Sid BackupOperators{5, {32, 551}};
inline constexpr Sid PreWindows2000CompatibleAccess{5, {32, 554}};
} // namespace wk

// Relative identifiers of the domain's well-known accounts and groups (Windows names).
constexpr std::uint32_t DOMAIN_GROUP_RID_ENTERPRISE_READONLY_DOMAIN_CONTROLLERS = 498;
constexpr std::uint32_t DOMAIN_USER_RID_ADMIN = 500;
constexpr std::uint32_t DOMAIN_USER_RID_GUEST = 501;
constexpr std::uint32_t DOMAIN_USER_RID_KRBTGT = 502;
constexpr std::uint32_t DOMAIN_GROUP_RID_ADMINS = 512;
constexpr std::uint32_t DOMAIN_GROUP_RID_USERS = 513;
constexpr std::uint32_t DOMAIN_GROUP_RID_GUESTS = 514;
constexpr std::uint32_t DOMAIN_GROUP_RID_COMPUTERS = 515;
constexpr std::uint32_t DOMAIN_GROUP_RID_CONTROLLERS = 516;
constexpr std::uint32_t DOMAIN_GROUP_RID_CERT_ADMINS = 517;
constexpr std::uint32_t DOMAIN_GROUP_RID_SCHEMA_ADMINS = 518;
constexpr std::uint32_t DOMAIN_GROUP_RID_ENTERPRISE_ADMINS = 519;
constexpr std::uint32_t DOMAIN_GROUP_RID_POLICY_ADMINS = 520;
constexpr std::uint32_t DOMAIN_GROUP_RID_READONLY_CONTROLLERS = 521;
constexpr std::uint32_t DOMAIN_GROUP_RID_CLONEABLE_CONTROLLERS = 522;
constexpr std::uint32_t DOMAIN_GROUP_RID_PROTECTED_USERS = 525;
constexpr std::uint32_t DOMAIN_GROUP_RID_KEY_ADMINS = 526;
constexpr std::uint32_t DOMAIN_GROUP_RID_ENTERPRISE_KEY_ADMINS = 527;
constexpr std::uint32_t DOMAIN_ALIAS_RID_RAS_SERVERS = 553;

enum class SidScope { Absolute, Domain, RootDomain };

struct WellKnownSid {
    char const* alias; // SDDL alias ("SY"), or null when SDDL has none
    SidScope scope;
    Sid sid;            // the SID (Absolute), or unused
    std::uint32_t rid;  // the RID (Domain, RootDomain), or unused
    char const* domain; // "NT AUTHORITY", "BUILTIN", "" (none) or null = the domain's name
    char const* name;   // account name: "SYSTEM", "Domain Admins", ...
};

// Every entry, in a fixed order (absolute SIDs first).
std::span<WellKnownSid const> WellKnownSids();

// The domain a SID is resolved against: the account domain and the forest root domain
// (which defaults to the account domain), each with its SID and NetBIOS name.
struct DomainContext {
    std::optional<Sid> domainSid;
    std::u16string domainName;
    std::optional<Sid> rootDomainSid;
    std::u16string rootDomainName;

    std::optional<Sid> const& root() const { return rootDomainSid ? rootDomainSid : domainSid; }
    std::u16string const& rootName() const { return rootDomainSid ? rootDomainName : domainName; }
};

struct AccountName {
    std::u16string domain; // "NT AUTHORITY", "BUILTIN", a NetBIOS name, or empty
    std::u16string name;
    // "DOMAIN\name", or the bare name when there is no domain ("Everyone", "CREATOR OWNER").
    std::u16string full() const { return domain.empty() ? name : domain + u"\\" + name; }
};

// The name of a well-known SID. Domain-relative SIDs are found when they lie in the
// context's domain (or, for root-domain ones, the root domain) and get that domain's name.
std::optional<AccountName> LookupWellKnownSid(Sid const& sid, DomainContext const& ctx = {});
// The reverse: "NT AUTHORITY\SYSTEM", "SYSTEM", "Everyone", "BUILTIN\Administrators",
// "CORP\Domain Admins", "Domain Admins" (case-insensitive; domain-relative names need the
// context's domain SID; a domain prefix must match the context's domain name).
std::optional<Sid> LookupWellKnownName(std::u16string_view name, DomainContext const& ctx = {});

// The account name of a well-known domain RID ("Domain Admins" for 512), or null.
char const* WellKnownRidName(std::uint32_t rid);

// SDDL aliases ("BA", "DA", ...): the SID an alias means under the context (domain-relative
// aliases need the context's SIDs), and the alias a SID prints as (none when the SID is not
// well known under the context).
std::optional<Sid> SidFromSddlAlias(std::string_view alias, DomainContext const& ctx = {});
std::optional<std::string_view> SddlAliasOf(Sid const& sid, DomainContext const& ctx = {});

} // namespace sec
