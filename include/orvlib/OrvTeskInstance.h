#pragma once
// OrvTeskInstance: one product instance the library acts for, with the credentials it binds
// with, and the cache that answers "may this user configure or set up this instance?".
// Instances are shared-owned: a cache clear while a question runs leaves that question's
// instance alive until it ends.
#include <orvlib/OrvInstanceCredentials.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/OrvUser.h>
#include <orvlib/export.h>
#include <orvlib/wintypes.h>

#include <memory>
#include <vector>

namespace product {
class MembershipCache;
}

// How a user holds a product membership: the product group number (1, 2, 4, 16, 32, 64) and
// the groups from it down to the one that holds the user; or a local group of this machine.
struct OrvTeskGrant {
    DWORD group = 0;
    std::vector<OrvString> path;
    bool primaryGroup = false; // the last group of `path` is the user's primary group
    OrvString localGroup;      // set when a local group grants it
};

class ORVLIB_API OrvTeskInstance : public OrvInstanceCredentials,
                                   public std::enable_shared_from_this<OrvTeskInstance> {
public:
    explicit OrvTeskInstance(OrvString const& instanceDn);
    ~OrvTeskInstance() override;

    OrvString const& getInstanceDn() const { return m_instanceDn; }

    // The instance map: the cached instance of the DN, made on first use (the first one made
    // becomes the default instance).
    static std::shared_ptr<OrvTeskInstance> GetTeskInstance(OrvString const& instanceDn);
    static std::shared_ptr<OrvTeskInstance> DefaultInstance();
    static void ClearAllOrvTeskInstances();

    // Membership from the cache, made fresh first: an empty status when a member, error 162
    // when not, another error when the answer could not be had.
    OrvStatus IsUserMemberOfConfigSgEx(OrvString const& userDn, OrvString const& unitDn);
    OrvStatus IsUserMemberOfSetupSgEx(OrvString const& userDn, OrvString const& unitDn);
    // Authenticates the user, then both flags. The password serves this question's own reads
    // only and is wiped when it ends.
    OrvStatus IsUserMemberOfConfigSg(OrvString const& user, OrvString const& password,
                                     OrvString const& unitDn, bool& config, bool& setup);
    // Setup or Config membership, local groups first.
    OrvStatus IsUserMemberOfConfigSgNoAuthentication(OrvString const& user,
                                                     OrvString const& unitDn);
    // Local groups of this machine, with domain groups as members one level deep.
    static bool IsUserMemberOfLocalAdminGroup(OrvString const& userDn);
    static bool IsUserMemberOfLocalConfigGroup(OrvString const& userDn);
    static bool IsUserMemberOfLocalSetupConfig(OrvString const& userDn);
    // The reason behind an answer of the cache for `kind` (SG_CONFIG or SG_SETUP).
    OrvStatus ExplainMembership(OrvString const& userDn, TESKAD_SG kind, bool& member,
                                OrvTeskGrant& grant);

    // ---- Cache upkeep ----
    // Brings the cache of the product groups in `mask` up to the directory's present state;
    // `refreshed` tells whether anything had to be expanded again.
    OrvStatus RefreshUserCacheForSgGroup(DWORD mask, bool& refreshed);
    // Expands every product group of `mask` again, whatever changed.
    OrvStatus RefreshUserCache(DWORD mask);
    // Empties the cache; the next question fills it.
    void ClearUserInfoCache();
    void Clear();
    // A copy of the cached user with that GUID; false when the cache has none.
    bool GetUser(OrvString const& guid, OrvUser& out) const;
    // As GetUser, reading the user from the directory (at `dn` or by the GUID) when the cache
    // lacks it or its names; false when no user can be had.
    bool GetUserInfo(OrvString const& dn, OrvString const& guid, OrvUser& out);

    DWORD Mask() const { return m_mask; }
    struct CacheStats {
        unsigned long checks = 0;        // freshness checks made (coalesced ones count once)
        unsigned long fullRefreshes = 0; // all asked-for groups expanded again
        unsigned long partialRefreshes = 0;
        unsigned long expansions = 0; // group expansions run
    };
    CacheStats Stats() const;

protected:
    OrvString m_instanceDn;

private:
    OrvStatus AnswerFromCache(OrvString const& userDn, DWORD mask, bool setup, char const* tag);

    DWORD const m_mask;
    std::unique_ptr<product::MembershipCache> m_cache;
};
