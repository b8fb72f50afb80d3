// The public face of the GUID lookups.
#include <orvlib/OrvSec.h>

#include "acl/guid_names.h"

OrvString OrvSecAce::guidName(OrvString const& guid) {
    return acl::GuidName(guid);
}

OrvString OrvSecAce::guidOfName(OrvString const& name) {
    return acl::GuidOfName(name);
}
