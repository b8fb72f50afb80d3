// The product instance's user cache, and how it stays fresh without expanding every group on
// every question.
//
// Contract: an answer reflects every change the controller had committed before the question
// began, by any path (this library, another process, another tool).
//
// Each question first reads the controller's highestCommittedUSN and dsServiceName from its
// root DSE, then the invocationId of that NTDS Settings object (two round trips). The cache
// keeps the pair read before its expansions ran, so everything committed up to that USN is in
// it.
// - Same invocationId, same USN: nothing was committed since; the cache answers.
// - Same invocationId, higher USN: one paged search of the domain for the objects with
//   uSNChanged above the cache's USN. A product group's expansion is refreshed when one of the
//   groups it saw changed (a member added or removed changes the group holding the link), when
//   a user it reached changed (a move, a new primary group), or when a changed user's primary
//   group is one of the groups it read. The other expansions are kept.
// - Anything the design cannot place forces a full refresh of the asked-for groups: another
//   invocationId (another controller, or a restored one), a controller that keeps no USN
//   (the cache then expands on every question, as before), more than a thousand changes,
//   changes the search cannot account for (some USN of the span belongs to no object it
//   returns: a deletion, whose tombstone no search shows and which leaves the groups that held
//   the object unchanged; a change in another partition; an object changed twice),
//   an expansion that reached another domain or forest or met a foreign principal no trust
//   resolves (that controller's changes are not seen here).
// Concurrent questions of one instance share one check: a question waits for a check that
// began after it did, else runs its own. A refresh is built aside and swapped in whole; a
// failed, stopped or timed-out refresh leaves the former snapshot and answers with the error.
#include "product/membership_cache.h"

#include "directory/text.h"
#include "directory/wait_all.h"
#include "platform/ads/dnutil.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"

#include <exception>

namespace product {

namespace {

char const kTag[] = "OrvTeskInstance::RefreshUserCache";
constexpr std::size_t kChangesLimit = 1000; // beyond it a full refresh is cheaper
constexpr DWORD kErrorTimeout = 1460;       // ERROR_TIMEOUT

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool Under(std::string const& dn, std::string const& domainDn) {
    return dn.size() >= domainDn.size() &&
           dn.compare(dn.size() - domainDn.size(), domainDn.size(), domainDn) == 0 &&
           (dn.size() == domainDn.size() || dn[dn.size() - domainDn.size() - 1] == ',');
}

// Expansions that outlived their wait: kept, with the credentials they bind with, until they
// end, so nothing they use is freed under them.
struct Parked {
    std::vector<std::shared_ptr<OrvGroup>> expansions;
    std::shared_ptr<OrvInstanceCredentials> creds;
};
std::mutex g_parkedLock;
std::vector<Parked>* g_parked = new std::vector<Parked>; // outlives static destruction

void Park(Parked parked) {
    std::lock_guard lock(g_parkedLock);
    std::erase_if(*g_parked, [](Parked const& p) {
        return OrvGroup::WaitForChildThreads(p.expansions, 0) == WAIT_OBJECT_0;
    });
    g_parked->push_back(std::move(parked));
}

} // namespace

bool Snapshot::Has(DWORD mask) const {
    for (DWORD bit = 1; bit <= kConfigRoot; bit <<= 1)
        if ((mask & bit) && !expansions.count(bit)) return false;
    return true;
}

CachedUser const* Snapshot::FindDn(OrvString const& dn) const {
    auto key = byDn.find(Upper(N(dn)));
    return key == byDn.end() ? nullptr : FindGuid(OrvString(key->second.c_str()));
}

CachedUser const* Snapshot::FindGuid(OrvString const& guid) const {
    auto user = users.find(GuidKey(guid));
    return user == users.end() ? nullptr : &user->second;
}

MembershipCache::MembershipCache(OrvString const& instanceDn, DWORD setting)
    : m_instanceDn(instanceDn),
      m_domainDn(OrvString(Upper(ads::DomainDnOf(N(instanceDn))).c_str())), m_setting(setting),
      m_setup(instanceDn, SG_SETUP), m_config(instanceDn, SG_CONFIG) {}

MembershipCache::~MembershipCache() = default;

std::shared_ptr<Snapshot const> MembershipCache::Current() const {
    std::lock_guard lock(m_lock);
    return m_snapshot;
}

void MembershipCache::Clear() {
    std::lock_guard lock(m_lock);
    m_snapshot.reset();
    m_details.clear();
    m_last = Outcome();
}

OrvTeskInstance::CacheStats MembershipCache::Stats() const {
    std::lock_guard lock(m_lock);
    return m_stats;
}

bool MembershipCache::Details(std::string const& guidKey, OrvUser& out) const {
    std::lock_guard lock(m_lock);
    auto found = m_details.find(guidKey);
    if (found == m_details.end()) return false;
    out = found->second;
    return true;
}

void MembershipCache::KeepDetails(std::string const& guidKey, OrvUser const& user) {
    std::lock_guard lock(m_lock);
    m_details[guidKey] = user;
}

OrvStatus MembershipCache::Fresh(DWORD mask, std::shared_ptr<OrvInstanceCredentials> const& creds,
                                 bool force, std::shared_ptr<Snapshot const>& out,
                                 bool* refreshed) {
    DWORD const need = mask & m_setting & kAllGroups;
    std::unique_lock lock(m_lock);
    std::uint64_t const begun = m_started;
    for (;;) {
        // A check that began after this question did, for these groups, answers it too.
        if (!force && m_last.seq > begun && (m_last.mask & need) == need) {
            out = m_snapshot;
            if (refreshed) *refreshed = m_last.refreshed;
            return m_last.status;
        }
        if (!m_inFlight) break;
        m_done.wait(lock);
    }
    m_inFlight = true;
    std::uint64_t const seq = ++m_started;
    ++m_stats.checks;
    std::shared_ptr<Snapshot const> old = m_snapshot;
    lock.unlock();

    std::shared_ptr<Snapshot const> made;
    bool again = false;
    OrvStatus status;
    try {
        status = Check(need, creds, force, old, made, again);
    } catch (std::exception const& e) {
        LogError(kTag, "exception... %s", e.what());
        status = OrvStatus();
        status.isError(E_FAIL);
        status.appendText(OrvString("Cannot refresh the product membership cache"), m_instanceDn);
    }

    lock.lock();
    if (status.isOK() && made) m_snapshot = made;
    m_last = Outcome{seq, need, status, again};
    m_inFlight = false;
    out = m_snapshot;
    lock.unlock();
    m_done.notify_all();
    if (refreshed) *refreshed = again;
    return status;
}

OrvStatus MembershipCache::Check(DWORD need, std::shared_ptr<OrvInstanceCredentials> const& creds,
                                 bool force, std::shared_ptr<Snapshot const> const& old,
                                 std::shared_ptr<Snapshot const>& made, bool& refreshed) {
    made = old;
    refreshed = false;
    Watermark mark;
    OrvStatus status = ReadWatermark(m_domainDn, creds.get(), mark);
    if (status.isError()) return status;

    std::map<DWORD, ExpansionResult> kept;
    bool const comparable = !force && old && mark.known && old->mark.known &&
                            old->mark.invocationId == mark.invocationId &&
                            old->mark.usn <= mark.usn;
    if (comparable && old->mark.usn == mark.usn) {
        kept = old->expansions;
    } else if (comparable) {
        std::vector<ChangedObject> changes;
        bool unplaced = false;
        status = ReadChangesSince(m_domainDn, old->mark.usn, mark.usn, creds.get(), kChangesLimit,
                                  changes, unplaced);
        if (status.isError()) return status;
        if (!unplaced) {
            DWORD stale = Stale(*old, changes);
            for (auto const& [number, result] : old->expansions)
                if (!(stale & number)) kept.emplace(number, result);
        }
    }
    if (!comparable)
        LogInfo(kTag, "%s", old ? "Zyndo cache -- full refresh" : "Zyndo cache -- first time");

    DWORD rebuild = 0;
    for (DWORD bit = 1; bit <= kConfigRoot; bit <<= 1)
        if ((need & bit) && !kept.count(bit)) rebuild |= bit;
    if (rebuild == 0 && old && kept.size() == old->expansions.size() && old->mark.usn == mark.usn &&
        old->mark.invocationId == mark.invocationId)
        return status; // nothing changed: the old snapshot answers

    std::map<DWORD, ExpansionResult> fresh;
    if (rebuild) {
        status = Expand(rebuild, creds, fresh);
        if (status.isError()) return status;
        refreshed = true;
    }
    for (auto& [number, result] : fresh)
        kept[number] = std::move(result);

    auto snapshot = std::make_shared<Snapshot>();
    snapshot->mark = mark;
    snapshot->expansions = std::move(kept);
    for (auto const& [number, result] : snapshot->expansions) {
        GroupFlags f = FlagsOfGroup(number);
        for (OrvExpandedUser const& u : result.users) {
            std::string key = GuidKey(u.guid);
            CachedUser& entry = snapshot->users[key];
            if (entry.user.m_guid.length() == 0) {
                entry.user.m_guid = u.guid;
                entry.user.m_dn = u.dn;
                entry.user.m_accountName = u.account;
                snapshot->byDn[Upper(N(u.dn))] = key;
            }
            entry.user.m_inConfig = entry.user.m_inConfig || f.inConfig;
            entry.user.m_inSetup = entry.user.m_inSetup || f.inSetup;
            entry.user.m_inConfigNested = entry.user.m_inConfigNested || f.inConfigNested;
            entry.user.m_inSetupNested = entry.user.m_inSetupNested || f.inSetupNested;
            OrvTeskGrant grant;
            grant.group = number;
            grant.path = u.path;
            grant.primaryGroup = u.primaryGroup;
            entry.grants.push_back(std::move(grant));
        }
    }
    made = std::move(snapshot);
    return status;
}

DWORD MembershipCache::Stale(Snapshot const& old, std::vector<ChangedObject> const& changes) const {
    DWORD stale = 0;
    for (auto const& [number, result] : old.expansions) {
        if (result.elsewhere) {
            if (!changes.empty()) stale |= number;
            continue;
        }
        for (ChangedObject const& c : changes) {
            bool hit = c.group && result.groupsSeen.count(c.dn);
            if (!hit && c.user) {
                auto user = old.users.find(c.guid);
                if (user != old.users.end())
                    for (OrvTeskGrant const& g : user->second.grants)
                        hit = hit || g.group == number;
                hit = hit || result.primaryTokens.count(
                                 {Upper(ads::DomainDnOf(c.dn)), c.primaryGroupId}) != 0;
            }
            if (hit) {
                LogInfo(kTag, "changed: %s refreshes group %d", c.dn.c_str(),
                        static_cast<int>(number));
                stale |= number;
                break;
            }
        }
    }
    return stale;
}

OrvStatus MembershipCache::Expand(DWORD numbers,
                                  std::shared_ptr<OrvInstanceCredentials> const& creds,
                                  std::map<DWORD, ExpansionResult>& out) {
    OrvStatus status;
    DWORD const blockSize = m_setting >> 20;
    DWORD const smallBlockSize = (m_setting >> 12) & 0xFF;
    LogInfo(kTag, "mask: %d for the instance: %s", static_cast<int>(numbers), N(m_instanceDn));
    struct Run {
        DWORD number;
        std::shared_ptr<OrvGroup> expansion;
        std::vector<OrvString> linked;
    };
    std::vector<Run> runs;
    std::vector<std::shared_ptr<OrvGroup>> all;
    for (OrvTeskGroup const* kind : {&m_setup, &m_config}) {
        for (int level = 0; level < 3; ++level) {
            DWORD number = kind->Number(level);
            if (!(numbers & number)) continue;
            auto expansion = kind->NewExpansion(
                level, &m_setup, creds.get(), blockSize ? blockSize : OrvGroup::kDefaultBlockSize,
                smallBlockSize ? smallBlockSize : OrvGroup::kDefaultSmallBlockSize);
            LogInfo(kTag, "Calling OrvThreadFactory::QueueClientThread for %s", N(kind->Dn(level)));
            if (!expansion->Start()) {
                status.isError(E_FAIL);
                status.appendText(OrvString("Cannot start the group expansion"), kind->Dn(level));
            }
            runs.push_back({number, expansion, kind->Linked(level, &m_setup)});
            all.push_back(expansion);
        }
    }
    DWORD waited = OrvGroup::WaitForChildThreads(all, OrvGroup::kUserInfoWaitMs);
    LogInfo("OrvTeskInstance::WaitForTeskGroupsToFinish", "%s (%d) nCount = %d",
            WaitResultName(waited), static_cast<int>(waited), static_cast<int>(all.size()));
    if (waited != WAIT_OBJECT_0) {
        status.isError(HRESULT_FROM_WIN32(kErrorTimeout));
        status.appendText(OrvString("The product groups were not expanded in time"), m_instanceDn);
        Park(Parked{all, creds});
        return status;
    }
    std::size_t users = 0;
    for (auto& [number, expansion, linked] : runs) {
        OrvStatus expanded = expansion->Status();
        if (expanded.isError()) {
            status += expanded;
            continue;
        }
        ExpansionResult result;
        result.groupsSeen = expansion->GroupsSeen();
        OrvString top(expansion->DnPath());
        top.toUpper();
        result.groupsSeen.insert(N(top));
        // The linked product groups were never read here: their changes are their own
        // expansions' business.
        for (OrvString dn : linked) {
            dn.toUpper();
            result.groupsSeen.erase(N(dn));
        }
        for (auto const& [domain, rid] : expansion->PrimaryTokens())
            result.primaryTokens.emplace(Upper(domain), rid);
        result.users = expansion->Users();
        result.elsewhere = !expansion->OrphanedFsps().empty();
        std::string const domain = N(m_domainDn);
        for (std::string const& dn : result.groupsSeen)
            result.elsewhere = result.elsewhere || !Under(dn, domain);
        for (OrvExpandedUser const& u : result.users) {
            result.elsewhere = result.elsewhere || u.foreign || !Under(Upper(N(u.dn)), domain);
        }
        users += result.users.size();
        out.emplace(number, std::move(result));
    }
    LogInfo(kTag, "overall retrieve mask: %d users: %d threads: %d blockSize: %d/%d",
            static_cast<int>(numbers), static_cast<int>(users), static_cast<int>(all.size()),
            static_cast<int>(blockSize), static_cast<int>(smallBlockSize));
    for (auto& expansion : all)
        expansion->FreeChildren();
    {
        std::lock_guard lock(m_lock);
        ++m_stats.expansions;
        m_stats.expansions += all.size() - 1;
        if ((numbers & kAllGroups) == (m_setting & kAllGroups))
            ++m_stats.fullRefreshes;
        else
            ++m_stats.partialRefreshes;
    }
    if (status.isError()) out.clear();
    return status;
}

} // namespace product
