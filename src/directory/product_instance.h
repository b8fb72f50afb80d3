#pragma once
// The product instance the directory layer acts for. The product layer owns the instances and
// installs these hooks when it makes its first one; the directory layer never reaches up.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

#include <memory>

class OrvInstanceCredentials;
class OrvRecordB;
class OrvUser;

struct ProductInstanceHooks {
    // The process's default instance; null when there is none. Shared, so a cache clear
    // during a group change leaves the change's instance alive.
    std::shared_ptr<OrvInstanceCredentials> (*current)() = nullptr;
    // Brings the default instance's membership entry of the user up to date.
    OrvStatus (*refreshUser)(OrvString const& name, OrvString& dn, OrvRecordB& out) = nullptr;
    // A copy of the default instance's cached user with that GUID (filled from the directory
    // when not cached); false when no user can be had.
    bool (*getUser)(OrvString const& dn, OrvString const& guid, OrvUser& out) = nullptr;
};

void InstallProductInstanceHooks(ProductInstanceHooks const& hooks);
ProductInstanceHooks ProductInstance();
