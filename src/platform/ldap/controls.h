#pragma once
// Request controls built for libldap, including the AD ones its headers do not define.
#include "platform/dirsvc/server.h"

#include <ldap.h>

#include <memory>
#include <vector>

namespace ldapdir {

// Owns a NULL-terminated LDAPControl* array for one request.
class ControlList {
public:
    ControlList() = default;
    ~ControlList();
    ControlList(ControlList const&) = delete;
    ControlList& operator=(ControlList const&) = delete;

    // False when the control could not be encoded (it is then not added).
    bool add(LDAPControl* control);
    LDAPControl** get();

private:
    std::vector<LDAPControl*> m_controls;
};

// 1.2.840.113556.1.4.801: BER SEQUENCE { INTEGER flags }.
LDAPControl* SdFlagsControl(uint32_t flags);
// 1.2.840.113556.1.4.529: BER SEQUENCE { INTEGER 1 } (string GUIDs and SIDs).
LDAPControl* ExtendedDnControl();
// Controls with no value: tree delete (805) and permissive modify (1413).
LDAPControl* FlagControl(char const* oid, bool critical);
LDAPControl* PagedControl(LDAP* ld, int pageSize, std::string const& cookie);
LDAPControl* SortControl(LDAP* ld, dirsvc::SortKey const& key);

constexpr char const* kOidSdFlags = "1.2.840.113556.1.4.801";
constexpr char const* kOidExtendedDn = "1.2.840.113556.1.4.529";
constexpr char const* kOidTreeDelete = "1.2.840.113556.1.4.805";
constexpr char const* kOidPermissiveModify = "1.2.840.113556.1.4.1413";

} // namespace ldapdir
