#pragma once
// OrvTeskGroup: the product groups of one kind (Setup or Config) at an instance, its facility
// and the root, and the group expansions that fill an instance's user cache from them.
#include "directory/OrvGroup.h"

#include <orvlib/OrvTesk.h>

#include <memory>
#include <vector>

class OrvInstanceCredentials;

namespace product {

// The product group numbers and what the cache setting's low bits select.
constexpr DWORD kSetupInstance = 0x01, kSetupFacility = 0x02, kSetupRoot = 0x04;
constexpr DWORD kConfigInstance = 0x10, kConfigFacility = 0x20, kConfigRoot = 0x40;
constexpr DWORD kSetupGroups = 0x07, kConfigGroups = 0x70, kAllGroups = 0x77;

// The cache setting "Orvlib_AD_Cache_Block_Size": written as the default when missing.
constexpr DWORD kDefaultCacheSetting = 0x20040777;
DWORD ReadCacheSetting();

struct GroupFlags {
    bool inConfig = false, inSetup = false, inConfigNested = false, inSetupNested = false;
};
// The membership flags a product group number gives (as the group codes of the group map).
GroupFlags FlagsOfGroup(DWORD number);

class OrvTeskGroup {
public:
    OrvTeskGroup(OrvString const& instanceDn, TESKAD_SG kind);

    TESKAD_SG Kind() const { return m_kind; }
    // The number and DN of each level: instance, facility, root.
    DWORD Number(int level) const;
    OrvString const& Dn(int level) const { return m_dn[level]; }
    // The expansion of one level, its linked product groups already seen so that it leaves
    // them to their own expansions. `setup` gives the Setup groups a Config expansion links.
    // The product groups an expansion of `level` leaves to their own expansions.
    std::vector<OrvString> Linked(int level, OrvTeskGroup const* setup) const;
    std::shared_ptr<OrvGroup> NewExpansion(int level, OrvTeskGroup const* setup,
                                           OrvInstanceCredentials* creds, DWORD blockSize,
                                           DWORD smallBlockSize) const;

private:
    TESKAD_SG m_kind;
    OrvString m_dn[3];
};

} // namespace product
