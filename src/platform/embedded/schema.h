#pragma once
// The subset of the Active Directory schema the library uses: attribute syntaxes, which
// attributes are linked, constructed or system-only, the partial attribute set of the global
// catalog, and the classes with their objectClass chains, categories and schema GUIDs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace embedded {

enum class Syntax { String, Int, Int64, Bool, Dn, Binary, Sid, Guid, Time, Descriptor };

enum AttrFlags : uint32_t {
    kSingle = 0x1,       // single-valued
    kGc = 0x2,           // in the global catalog's partial attribute set
    kConstructed = 0x4,  // computed on read, never stored
    kSystemOnly = 0x8,   // set by the server only
    kLinked = 0x10,      // forward link (member)
    kBackLink = 0x20,    // back link (memberOf)
    kOperational = 0x40, // returned only when asked for by name
    kWriteOnly = 0x80,   // never returned (unicodePwd)
};

struct AttributeDef {
    std::string_view name; // lDAPDisplayName, the case used in results
    Syntax syntax;
    uint32_t flags;
    std::string_view schemaGuid; // schemaIDGUID: write-property entries name it
    bool has(uint32_t f) const { return (flags & f) != 0; }
};

struct ClassDef {
    std::string_view name;
    std::vector<std::string_view> chain; // top first, this class last
    std::string_view category;           // CN of the objectCategory DN
    bool container;
    std::string_view schemaGuid;
    bool securityPrincipal;
};

AttributeDef const* findAttribute(std::string_view name);
ClassDef const* findClass(std::string_view name);
// The class whose defaultObjectCategory has this CN or lDAPDisplayName ("person" -> Person).
std::string_view categoryCn(std::string_view nameOrCn);
std::string categoryDn(ClassDef const& cls, std::string_view forestDn);

// groupType bits.
constexpr int32_t kGroupGlobal = 0x2, kGroupDomainLocal = 0x4, kGroupUniversal = 0x8,
                  kGroupBuiltin = 0x1;
constexpr uint32_t kGroupSecurity = 0x80000000u;

// userAccountControl bits.
constexpr uint32_t kUacDisabled = 0x2, kUacLockout = 0x10, kUacPasswdNotReqd = 0x20,
                   kUacNormalAccount = 0x200, kUacWorkstation = 0x1000, kUacServerTrust = 0x2000,
                   kUacDontExpirePassword = 0x10000;

// sAMAccountType values.
constexpr uint32_t kSatGroup = 0x10000000, kSatNonSecurityGroup = 0x10000001,
                   kSatAlias = 0x20000000, kSatNonSecurityAlias = 0x20000001, kSatUser = 0x30000000,
                   kSatMachine = 0x30000001, kSatTrust = 0x30000002;

} // namespace embedded
