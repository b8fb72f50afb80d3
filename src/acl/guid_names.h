#pragma once
// What the GUIDs of entries name: directory objects (objectGUID), schema classes and
// attributes (schemaIDGUID) and extended rights (rightsGuid).
#include <orvlib/OrvString.h>

namespace acl {

// The DN of the object whose objectGUID is `guid` (braced or plain canonical text), else of
// the schema class or attribute whose schemaIDGUID it is, else of the extended right whose
// rightsGuid it is; empty when none is found or the text is not a GUID.
OrvString GuidObjectDn(OrvString const& guid);

// The same lookups, answered with a name: the lDAPDisplayName of a class or attribute, the
// common name of an extended right, the DN of any other object; empty when none is found.
OrvString GuidName(OrvString const& guid);

// The braced GUID a name stands for: GUID text as it is; else the schemaIDGUID of the class
// or attribute of that lDAPDisplayName, else the rightsGuid of the extended right of that
// common name; empty when none is found.
OrvString GuidOfName(OrvString const& name);

} // namespace acl
