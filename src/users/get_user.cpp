// OrvUser::GetUser: the product instance's cached user, handed out as a copy so that a cache
// refreshed by another thread never changes it under the caller.
#include <orvlib/OrvUser.h>

#include "directory/product_instance.h"
#include "platform/win/winerror.h"

OrvUser OrvUser::GetUser(OrvString const& dn, OrvString const& guid, OrvStatus& status) {
    OrvUser user;
    bool found = false;
    if (auto getUser = ProductInstance().getUser) {
        found = getUser(dn, guid, user);
    } else {
        OrvString text(guid);
        found = user.queryUser(dn, guid.length() ? static_cast<char const*>(text) : nullptr).isOK();
    }
    if (!found) {
        status.isError(E_FAIL);
        status.appendText(OrvString("User is not found"), guid.length() ? guid : dn);
    }
    return user;
}
