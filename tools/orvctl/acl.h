#pragma once
// orvctl acl show / add / remove: the DACL of a directory object.
#include <orvlib/orvlib.h>

#include <string>

struct AclShowOptions {
    std::string dn, trustee;
    bool json = false;
};

// The report of the entries (all, or those whose trustee contains the filter) and their table.
int AclShow(AclShowOptions const& o);

// The text of an entry type for tables: allow, deny, audit, allow-object, ...
char const* AclTypeName(int aceType);
