// Classifying one sub-block of a group's members: users go to the user-information queue,
// security groups become child groups (each once per expansion), foreign principals are
// resolved in their trusted domain.
#include "directory/OrvGroup.h"

#include "directory/dn_key.h"
#include "directory/text.h"
#include "platform/win/process.h"
#include <orvlib/OrvMan.h>

#include "runtime/log.h"

namespace {

char const* const kBlockTag = "OrvGroup::ProcessSubBlockWorkItem";
// Groups whose groupType lacks this bit are skipped as non-security groups.
constexpr std::int32_t kGroupSecurityBit = static_cast<std::int32_t>(0x80000000);

} // namespace

// The DN is upper-cased so that DNs differing only in case share one entry in the top group's set,
// which every sub-group's thread updates under m_mutexProtectGroups. With no top group, `inserted`
// is false and the caller skips the group as if already seen.
void OrvGroup::InsertGroupIntoTopGroupCache(OrvString const& dn, bool& inserted) {
    OrvGroup* top = m_pTopGroup;
    if (!top) {
        LogError("OrvGroup::InsertGroupIntoTopGroupCache", "m_pTopGroup == NULL for %s", N(dn));
        inserted = false;
        return;
    }
    OrvString upper(dn);
    upper.toUpper();
    MutexGuard guard(top->m_mutexProtectGroups);
    inserted = top->m_groupsSeen.insert(N(upper)).second;
}

OrvGroup* OrvGroup::AddChild(OrvString const& dn, bool foreign) {
    std::shared_ptr<OrvGroup> child = AllocateOrvGroup(dn, this);
    if (!child) return nullptr;
    // The child inherits the foreign mark, so users found anywhere below a group reached through a
    // foreign principal are marked foreign.
    child->m_throughForeign = foreign || m_throughForeign;
    MutexGuard guard(m_mutexProtectChildren);
    // m_children holds the owning pointer; the raw pointer returned stays valid while this group
    // keeps its children.
    m_children.push_back(child);
    return child.get();
}

void OrvGroup::StartChildThreads(std::vector<OrvGroup*> const& children) {
    if (children.empty()) return;
    // After a stop request nothing is queued. A failed Queue also stops the remaining children
    // from being queued.
    if (OrvThreadFactory::StopRequested()) {
        FailStopped();
        return;
    }
    LogDebug("OrvGroup::StartChildThreads", "Submitting %d blocks for processing",
             static_cast<int>(children.size()));
    int n = 0;
    for (OrvGroup* child : children) {
        LogDebug("OrvGroup::StartChildThreads", "threadId: %d block-dispatch block: %d/%d path: %s",
                 static_cast<int>(GetCurrentThreadId()), ++n, static_cast<int>(children.size()),
                 N(child->m_dnPath));
        if (!Queue(OrvWorkItem::Kind::GroupRetrieval, child)) return;
    }
}

void OrvGroup::AddFsp(OrvString const& dn) {
    OrvGroup* top = m_pTopGroup;
    MutexGuard guard(top->m_hMutexFsp);
    // Orphaned and unreadable foreign principals are collected on the top group, under its own
    // mutex.
    top->m_fsps.push_back(dn);
}

// Uses the search results when they hold the DN, otherwise binds the object. Every failure is
// recorded through Fail and returns false, so the caller skips that member and goes on.
bool OrvGroup::MemberOf(OrvString const& dn, MemberFactsMap const* known, MemberFacts& out) {
    if (known)
        if (auto found = known->find(DnKey(dn)); found != known->end()) {
            out = found->second;
            return true;
        }
    ComPtr<IADs> object;
    HRESULT hr = getAdObject(m_instance, object, dn);
    if (hr < 0) {
        LogError(kBlockTag, "FAILED status.isError(hr) hr: 0x%X dnObject: %s",
                 static_cast<unsigned>(hr), N(dn));
        Fail(hr, OrvString("Cannot read a member of the group"), dn);
        return false;
    }
    if (!object) {
        LogError(kBlockTag, "FAILED (!pADs) hr: 0x%X dnObject: %s", static_cast<unsigned>(hr),
                 N(dn));
        Fail(E_FAIL, OrvString("Cannot read a member of the group"), dn);
        return false;
    }
    if ((hr = FactsOf(object, out)) < 0) {
        LogError(kBlockTag,
                 "className - FAILED - unable to retrieve className hr: 0x%X dnObject: %s",
                 static_cast<unsigned>(hr), N(dn));
        Fail(hr, OrvString("Cannot read a member of the group"), dn);
        return false;
    }
    return true;
}

void OrvGroup::ProcessSubBlockWorkItem(std::vector<OrvString> const& block, bool primaryMembers,
                                       std::shared_ptr<MemberFactsMap const> const& known) {
    DWORD started = GetTickCount();
    std::vector<OrvGroup*> children;
    int processed = 0;
    for (OrvString const& dn : block) {
        // Checked before each member. Children made before the stop still reach StartChildThreads,
        // which refuses to queue them.
        if (OrvThreadFactory::StopRequested()) {
            FailStopped();
            break;
        }
        ++processed;
        // Counted in `processed` but otherwise skipped.
        if (dn.length() == 0) {
            LogError(kBlockTag, "FAILED -- empty dn string was passed in. path: %s", N(m_dnPath));
            continue;
        }
        MemberFacts member;
        if (!MemberOf(dn, known.get(), member)) continue;
        bool foreign = false;
        // A foreign principal is replaced by the facts of the object its SID resolves to, then
        // handled as that user or group.
        if (member.cls == u"foreignSecurityPrincipal") {
            OrvString sid = member.cn;
            if (sid.length() == 0) {
                LogError(kBlockTag, "FAILED - NULL or empty foreignSid dn: %s", N(dn));
                AddFsp(dn);
                continue;
            }
            ComPtr<IUnknown> principal;
            ComPtr<IADs> resolved;
            if (OrvMan::bindForeignSecurityPrincipalEx(sid, IID_IADs, principal, m_instance) < 0 ||
                QueryInterface(principal, resolved) < 0 || !resolved ||
                FactsOf(resolved, member) < 0 || member.cls == u"foreignSecurityPrincipal") {
                // Its domain is no longer trusted (or the account is gone; a search by the SID
                // then finds only the principal object itself): noted, not fatal.
                LogError(kBlockTag, "[ORPHANED] foreignSid: %s path: %s", N(sid), N(m_dnPath));
                AddFsp(dn);
                continue;
            }
            foreign = true;
        }
        if (member.cls == u"user") {
            // A copy of the member's identity, stamped with this group's number, its path from the
            // top group, and the primary-group flag.
            OrvExpandedUser user = member.identity;
            user.groups = m_groupNumber;
            user.path = PathFromTop();
            user.primaryGroup = primaryMembers;
            user.foreign = foreign || m_throughForeign;
            AddUserToQueue(std::move(user));
        } else if (member.cls == u"group") {
            // A group whose groupType could not be read is skipped too.
            if (!member.groupType || (*member.groupType & kGroupSecurityBit) == 0) {
                LogDebug(kBlockTag, "skipping non-security group dn: %s", N(dn));
                continue;
            }
            // A foreign member's `dn` is the principal object in this domain, so the resolved
            // group's own DN is the one expanded.
            OrvString groupDn = foreign ? member.identity.dn : dn;
            bool inserted = false;
            InsertGroupIntoTopGroupCache(groupDn, inserted);
            if (!inserted) continue; // expanded once per expansion: this ends cycles too
            OrvGroup* child = AddChild(groupDn, foreign);
            if (!child) {
                // Its DN is already marked seen, so nothing else would expand it.
                Fail(E_OUTOFMEMORY, OrvString("Cannot expand a nested group"), groupDn);
                continue;
            }
            children.push_back(child);
        }
    }
    // Children are queued only after the whole block has been classified.
    StartChildThreads(children);
    // Timing is read only when logging is on.
    if (IsLog()) {
        DWORD now = GetTickCount();
        LogDebug(
            kBlockTag,
            "Sub-Block finished %s level: %d items processed: %d age: %d tookToStart: %d disp: "
            "%d wait: %d children: %d userInfoThread: %s path: %s",
            m_pTopGroup->m_kindName.c_str(), m_level, processed, static_cast<int>(now - started), 0,
            static_cast<int>(block.size()), 0, static_cast<int>(children.size()), "queued",
            N(m_dnPath));
    }
}
