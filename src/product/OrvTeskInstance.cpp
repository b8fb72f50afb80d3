// The product instances and their membership questions.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvTeskInstance.h>

#include "directory/product_instance.h"
#include "directory/text.h"
#include "product/membership_cache.h"
#include "runtime/ad_object_caches.h"
#include "runtime/log.h"

#include <map>
#include <mutex>

namespace {

// The instance map, by upper-cased instance DN, and the default instance.
struct Instances {
    // Guards both byDn and defaultInstance. It is held only for lookups, inserts and swaps, never
    // while an instance is built or destroyed.
    std::mutex lock;
    // Keyed by the DN after GetTeskInstance upper-cases it, so DNs differing only in letter case
    // share one instance.
    std::map<std::string, std::shared_ptr<OrvTeskInstance>> byDn;
    // The first instance inserted since start or since the last ClearAllOrvTeskInstances. The
    // hooks below answer through it.
    std::shared_ptr<OrvTeskInstance> defaultInstance;
};
Instances& TheInstances() {
    // Never deleted, so the mutex and map stay valid however late ClearAllOrvTeskInstances is
    // called.
    static Instances* instances = new Instances; // reached by unload after static destruction
    return *instances;
}

// Text for log lines only.
char const* YesNo(bool b) {
    return b ? "True" : "False";
}

// A name that is a DN is looked up in the cache as it is; any other form is found first.
bool IsDn(OrvString const& name) {
    std::string text = N(name);
    // Any '=' makes the name a DN, so "CN=a,DC=x" goes to FindDn, while "DOM\\a" or "a@x" is first
    // resolved by findUserInfo to a GUID.
    return text.find('=') != std::string::npos;
}

// Returns null both when the user is absent from the snapshot and when findUserInfo fails. Only
// the second case sets status to an error, so callers test status before the pointer. The DN path
// never touches status.
product::CachedUser const* FindCached(product::Snapshot const& snapshot, OrvString const& user,
                                      OrvStatus& status) {
    if (IsDn(user)) return snapshot.FindDn(user);
    OrvRecordB record;
    status = OrvMan::findUserInfo(user, record);
    if (status.isError()) return nullptr;
    return snapshot.FindGuid(record.getGuidString());
}

// On a successful lookup, dn gets the record's value string and the four flags come from the
// default instance's cache after a refresh of all groups. The flags are copied only if that
// refresh succeeds and the GUID is cached. With a failed lookup or no default instance, the lookup
// status is returned and out keeps findUserInfo's flags.
OrvStatus RefreshUserHook(OrvString const& name, OrvString& dn, OrvRecordB& out) {
    OrvStatus status = OrvMan::findUserInfo(name, out);
    dn = status.isOK() ? out.getValueString() : OrvString();
    std::shared_ptr<OrvTeskInstance> instance = OrvTeskInstance::DefaultInstance();
    if (status.isError() || !instance) return status;
    bool refreshed = false;
    status = instance->RefreshUserCacheForSgGroup(product::kAllGroups, refreshed);
    OrvUser cached;
    if (status.isOK() && instance->GetUser(out.getGuidString(), cached)) {
        out.inConfig(cached.inConfig());
        out.inSetup(cached.inSetup());
        out.inConfigNested(cached.inConfigNested());
        out.inSetupNested(cached.inSetupNested());
    }
    return status;
}

// The default instance is handed out as credentials, so hooked callers act with this instance's
// credentials, or with none when no instance exists.
std::shared_ptr<OrvInstanceCredentials> CurrentHook() {
    return OrvTeskInstance::DefaultInstance();
}

bool GetUserHook(OrvString const& dn, OrvString const& guid, OrvUser& out) {
    std::shared_ptr<OrvTeskInstance> instance = OrvTeskInstance::DefaultInstance();
    if (instance) return instance->GetUserInfo(dn, guid, out);
    OrvString text(guid);
    // Without an instance, the user is read directly from the directory. The GUID is passed only
    // when non-empty, otherwise nullptr, so the read goes by DN.
    return out.queryUser(dn, guid.length() ? static_cast<char const*>(text) : nullptr).isOK();
}

void InstallHooks() {
    static std::once_flag once;
    // Racing GetTeskInstance calls install the hooks and the cache-clear registration once.
    // Clearing the TeskInstances AD object cache then lands in ClearAllOrvTeskInstances.
    std::call_once(once, [] {
        ProductInstanceHooks hooks;
        hooks.current = &CurrentHook;
        hooks.refreshUser = &RefreshUserHook;
        hooks.getUser = &GetUserHook;
        InstallProductInstanceHooks(hooks);
        RegisterAdObjectCache(AdObjectCache::TeskInstances,
                              &OrvTeskInstance::ClearAllOrvTeskInstances);
    });
}

OrvStatus NotMember(int code, char const* message, char const* text, OrvString const& user,
                    OrvString const& unitDn) {
    OrvStatus status;
    status.addError(code, OrvString(message), user);
    status.appendText(OrvString(text), unitDn);
    return status;
}

// Scans every entry, not just the first, for the not-member code. This separates a plain "no" from
// a lookup or refresh failure.
bool IsNotMember(OrvStatus const& status) {
    for (unsigned i = 0; i < status.entries(); ++i)
        if (status.index(i).getCode() == ORV_ERR_NOT_CONFIG_OR_SETUP_MEMBER) return true;
    return false;
}

} // namespace

// m_cache is built from m_mask, so this relies on m_mask being declared before m_cache; members
// initialise in declaration order.
OrvTeskInstance::OrvTeskInstance(OrvString const& instanceDn)
    : m_instanceDn(instanceDn), m_mask(product::ReadCacheSetting()),
      m_cache(std::make_unique<product::MembershipCache>(instanceDn, m_mask)) {
    // Logs the setting and two fields packed in it: bits 20 and up, and bits 12 to 19.
    LogInfo("OrvTeskInstance::OrvTeskInstance",
            "s_mask: 0x%X s_blockSize: %d s_smallBlockSize: %d m_instanceDn: %s", m_mask,
            static_cast<int>(m_mask >> 20), static_cast<int>((m_mask >> 12) & 0xFF),
            N(m_instanceDn));
}

OrvTeskInstance::~OrvTeskInstance() = default;

std::shared_ptr<OrvTeskInstance> OrvTeskInstance::GetTeskInstance(OrvString const& instanceDn) {
    char const* const tag = "OrvTeskInstance::GetTeskInstance";
    InstallHooks();
    OrvString upper(instanceDn);
    upper.toUpper();
    Instances& instances = TheInstances();
    LogInfo(tag, "Searching for instanceDn: %s in instance map", N(upper));
    {
        std::lock_guard lock(instances.lock);
        auto found = instances.byDn.find(N(upper));
        if (found != instances.byDn.end()) {
            LogInfo(tag, "Found instanceDn: %s in instance map", N(upper));
            return found->second;
        }
    }
    LogInfo(tag, "Unable to find instanceDn: %s in instance map. Creating new instance", N(upper));
    // Made outside the lock: the constructor reads the registry.
    auto made = std::make_shared<OrvTeskInstance>(instanceDn);
    std::lock_guard lock(instances.lock);
    // If another thread inserted the same DN between the two locked sections, emplace keeps that
    // entry and `made` is dropped. Both callers then get the one instance the map holds.
    auto [entry, inserted] = instances.byDn.emplace(N(upper), made);
    // Only the first instance made after start or a clear becomes the default; later ones never
    // replace it.
    if (!instances.defaultInstance) instances.defaultInstance = entry->second;
    return entry->second;
}

std::shared_ptr<OrvTeskInstance> OrvTeskInstance::DefaultInstance() {
    Instances& instances = TheInstances();
    std::lock_guard lock(instances.lock);
    return instances.defaultInstance;
}

// Taking the map out under the lock and letting it go afterwards means no destructor runs while
// the lock is held. The next GetTeskInstance builds a fresh instance, which becomes the new
// default.
void OrvTeskInstance::ClearAllOrvTeskInstances() {
    Instances& instances = TheInstances();
    std::map<std::string, std::shared_ptr<OrvTeskInstance>> gone;
    {
        std::lock_guard lock(instances.lock);
        gone.swap(instances.byDn);
        instances.defaultInstance.reset();
    }
    // Questions still running keep their own instance; the rest go here, outside the lock.
    for (auto const& [dn, instance] : gone)
        LogInfo("OrvTeskInstance::ClearAllOrvTeskInstances", "Clearing TESK Instance %s",
                dn.c_str());
    // Instances whose only owner was the map are destroyed here.
    gone.clear();
    LogInfo("OrvTeskInstance::ClearAllOrvTeskInstances", "Cleared the cache");
}

OrvStatus OrvTeskInstance::RefreshUserCacheForSgGroup(DWORD mask, bool& refreshed) {
    std::shared_ptr<product::Snapshot const> snapshot;
    // Passes false as Fresh's fourth argument and reports through `refreshed` whether a refresh
    // took place. The snapshot is not used.
    return m_cache->Fresh(mask, shared_from_this(), false, snapshot, &refreshed);
}

OrvStatus OrvTeskInstance::RefreshUserCache(DWORD mask) {
    std::shared_ptr<product::Snapshot const> snapshot;
    // Differs from RefreshUserCacheForSgGroup only in passing true as Fresh's fourth argument and
    // not asking whether anything was refreshed.
    return m_cache->Fresh(mask, shared_from_this(), true, snapshot);
}

void OrvTeskInstance::ClearUserInfoCache() {
    m_cache->Clear();
    LogInfo("OrvTeskInstance::ClearUserInfoCache", "Cleared the User Info Cache");
}

void OrvTeskInstance::Clear() {
    ClearUserInfoCache();
}

OrvTeskInstance::CacheStats OrvTeskInstance::Stats() const {
    return m_cache->Stats();
}

bool OrvTeskInstance::GetUser(OrvString const& guid, OrvUser& out) const {
    // Reads whatever snapshot is current without refreshing. It returns false when there is none
    // or the GUID is not in it.
    std::shared_ptr<product::Snapshot const> snapshot = m_cache->Current();
    product::CachedUser const* cached = snapshot ? snapshot->FindGuid(guid) : nullptr;
    if (!cached) return false;
    out = cached->user;
    return true;
}

// The user is located in the snapshot by GUID when one is given, otherwise by DN. Details come
// from the details cache under the normalised GUID. On a miss, the directory is read at the given
// DN, or the cached DN. If that read fails, the cached entry stands in, and false is returned only
// when nothing is cached. A successful read is kept under the key, or under the read's own GUID
// when the key is empty, for example for a DN-only caller absent from the snapshot.
bool OrvTeskInstance::GetUserInfo(OrvString const& dn, OrvString const& guid, OrvUser& out) {
    std::shared_ptr<product::Snapshot const> snapshot = m_cache->Current();
    product::CachedUser const* cached = nullptr;
    if (snapshot) cached = guid.length() ? snapshot->FindGuid(guid) : snapshot->FindDn(dn);
    std::string key = product::GuidKey(cached ? cached->user.m_guid : guid);
    if (!m_cache->Details(key, out)) {
        OrvString text(guid);
        OrvUser read;
        OrvString at = dn.length() ? dn : (cached ? cached->user.m_dn : OrvString());
        if (read.queryUser(at, guid.length() ? static_cast<char const*>(text) : nullptr)
                .isError()) {
            if (!cached) return false;
            read = cached->user; // the names the expansion read
        } else {
            m_cache->KeepDetails(key.empty() ? product::GuidKey(read.m_guid) : key, read);
        }
        out = read;
    }
    // Flags always come from the snapshot, never from the details cache or the fresh read. A user
    // outside the snapshot thus gets all four flags false while still returning true.
    out.m_inConfig = cached && cached->user.m_inConfig;
    out.m_inSetup = cached && cached->user.m_inSetup;
    out.m_inConfigNested = cached && cached->user.m_inConfigNested;
    out.m_inSetupNested = cached && cached->user.m_inSetupNested;
    return true;
}

// Refreshes for `mask`, then resolves the user through FindCached. A setup question needs
// m_inSetup. A config question accepts either flag, so a user with only m_inSetup true passes it.
// A user missing from the snapshot, null pointer with OK status, gets the not-member error rather
// than a lookup error.
OrvStatus OrvTeskInstance::AnswerFromCache(OrvString const& userDn, DWORD mask, bool setup,
                                           char const* tag) {
    LogInfo(tag, "RefreshUserCacheForSgGroupEx user: %s", N(userDn));
    std::shared_ptr<product::Snapshot const> snapshot;
    OrvStatus status = m_cache->Fresh(mask, shared_from_this(), false, snapshot);
    if (status.isError()) return status;
    // A successful refresh that leaves no snapshot is reported as E_FAIL, not as "not a member".
    if (!snapshot) {
        status.isError(E_FAIL);
        status.appendText(OrvString("User not found"), userDn);
        return status;
    }
    product::CachedUser const* cached = FindCached(*snapshot, userDn, status);
    if (status.isError()) {
        status.appendText(OrvString("User is not found"), userDn);
        return status;
    }
    bool member = cached && (setup ? cached->user.m_inSetup
                                   : cached->user.m_inConfig || cached->user.m_inSetup);
    if (member) {
        LogInfo(tag,
                setup ? "user is a member of Setup. userId: %s dnOU: %s"
                      : " user is a member of Config. usserId: %s dnOU: %s",
                N(userDn), N(m_instanceDn));
        return OrvStatus();
    }
    if (setup)
        return NotMember(ORV_ERR_NOT_CONFIG_OR_SETUP_MEMBER, "User not a member of Setup",
                         "User is not a member of Setup group", userDn, m_instanceDn);
    LogInfo(tag, " user is not a member of Config. userId: %s dnOU: %s", N(userDn),
            N(m_instanceDn));
    return NotMember(ORV_ERR_NOT_CONFIG_OR_SETUP_MEMBER, "User not a member of Config",
                     "User is not a member of Config group", userDn, m_instanceDn);
}

OrvStatus OrvTeskInstance::IsUserMemberOfConfigSgEx(OrvString const& userDn,
                                                    OrvString const& /*unitDn*/) {
    // unitDn is not used: membership is judged for this instance's DN, against all groups.
    return AnswerFromCache(userDn, product::kAllGroups, false,
                           "OrvTeskInstance::IsUserMemberOfConfigSgEx");
}

OrvStatus OrvTeskInstance::IsUserMemberOfSetupSgEx(OrvString const& userDn,
                                                   OrvString const& /*unitDn*/) {
    // The setup question refreshes only the setup groups' mask.
    return AnswerFromCache(userDn, product::kSetupGroups, true,
                           "OrvTeskInstance::IsUserMemberOfSetupSgEx");
}

// Authenticates the user first, and a failure yields ORV_ERR_AUTHENTICATION, not a membership
// answer. The refresh then runs with the user's own credentials. config and setup report only the
// direct flags, and either one makes the answer OK. Both stay false on every error path.
OrvStatus OrvTeskInstance::IsUserMemberOfConfigSg(OrvString const& user, OrvString const& password,
                                                  OrvString const& unitDn, bool& config,
                                                  bool& setup) {
    char const* const tag = "OrvTeskInstance::IsUserMemberOfConfigSg";
    config = setup = false;
    OrvStatus status = OrvMan::authenticateUser(user, password, OrvString());
    if (status.isError()) {
        LogInfo(tag, "authentication failed for the user ");
        return NotMember(ORV_ERR_AUTHENTICATION, "Cannot authenticate user",
                         "User is not a member of Config or Setup group", user, unitDn);
    }
    LogInfo(tag, "authentication successful for user: %s", N(user));
    // The user's password reads for this question's own refresh only: never kept on the
    // instance, never used by other callers or for writes; wiped when the question ends.
    auto own = std::make_shared<OrvInstanceCredentials>();
    own->setCredentials(user, password);

    OrvRecordB record;
    if (OrvMan::findUserInfo(user, record).isError()) {
        LogInfo(tag, "Not Found user: %s", N(user));
        return NotMember(ORV_ERR_MEMBER_USER_NOT_FOUND, "user not found",
                         "User is not a member of Config or Setup group", user, unitDn);
    }
    LogInfo(tag, "Found user: %s", N(user));
    std::shared_ptr<product::Snapshot const> snapshot;
    status = m_cache->Fresh(product::kAllGroups, own, false, snapshot);
    // Releases this question's hold on the credentials as soon as the refresh returns.
    own.reset();
    if (status.isError()) return status;
    product::CachedUser const* cached =
        snapshot ? snapshot->FindGuid(record.getGuidString()) : nullptr;
    if (cached) {
        config = cached->user.m_inConfig;
        setup = cached->user.m_inSetup;
    }
    LogInfo(tag, " looking up user bConfig(%s), bSetup(%s) ", YesNo(config), YesNo(setup));
    if (config || setup) return OrvStatus();
    LogInfo(tag,
            "Not Found userId: %s userGuid: %s dnOU: %s and User not a member of Config or Setup",
            N(user), N(record.getGuidString()), N(unitDn));
    return NotMember(ORV_ERR_NOT_CONFIG_OR_SETUP_MEMBER, "User not a member of Config or Setup",
                     "User not a member of Config or Setup", user, unitDn);
}

OrvStatus OrvTeskInstance::IsUserMemberOfConfigSgNoAuthentication(OrvString const& user,
                                                                  OrvString const& unitDn) {
    // Local groups are tried first, and a match there skips the directory entirely.
    if (IsUserMemberOfLocalSetupConfig(user)) return OrvStatus();
    LogInfo("OrvTeskInstance::IsUserMemberOfConfigSgNoAuthentication",
            "__FUNCTION__ ,Unable to find memebrship in local groups , falling back to domain "
            "groups");
    OrvStatus status = IsUserMemberOfConfigSgEx(user, unitDn);
    // Only a genuine not-member answer is rewritten into the "neither" message. Lookup or refresh
    // errors pass through unchanged.
    if (status.isOK() || !IsNotMember(status)) return status;
    return NotMember(ORV_ERR_NOT_CONFIG_OR_SETUP_MEMBER,
                     "User is neither a member of Config nor Setup",
                     "User is neither a member of Config nor Setup", user, unitDn);
}

// member and grant are reset first. They stay unset, with an OK status, when the refresh leaves no
// snapshot or the user is not in it.
OrvStatus OrvTeskInstance::ExplainMembership(OrvString const& userDn, TESKAD_SG kind, bool& member,
                                             OrvTeskGrant& grant) {
    member = false;
    grant = OrvTeskGrant();
    DWORD const mask = kind == SG_SETUP ? product::kSetupGroups : product::kAllGroups;
    std::shared_ptr<product::Snapshot const> snapshot;
    OrvStatus status = m_cache->Fresh(mask, shared_from_this(), false, snapshot);
    if (status.isError() || !snapshot) return status;
    product::CachedUser const* cached = FindCached(*snapshot, userDn, status);
    if (status.isError() || !cached) return status;
    // The nearest grant: the instance's own groups before the facility's and the root's.
    for (OrvTeskGrant const& g : cached->grants) {
        if ((g.group & mask & product::kSetupGroups) == 0 && kind == SG_SETUP) continue;
        if ((g.group & mask) == 0) continue;
        // Shorter path wins, and a tie goes to the lower group value. Grants with paths of 3, 1
        // and 1 elements and groups 4 and 2 on the two short ones end with the path-1 grant of
        // group 2. The first qualifying grant is always taken, because member is still false.
        if (!member || g.path.size() < grant.path.size() ||
            (g.path.size() == grant.path.size() && g.group < grant.group))
            grant = g;
        // Set for every qualifying grant, whether or not it replaced the current best.
        member = true;
    }
    return status;
}
