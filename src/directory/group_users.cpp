// The users an expansion reaches: queued by the sub-blocks, taken one at a time by the
// expansion's single user-information consumer into the users handed to the product cache.
#include "directory/OrvGroup.h"

#include "directory/text.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

void OrvGroup::AddUserToQueue(OrvExpandedUser user) {
    OrvGroup* top = m_pTopGroup;
    bool startConsumer = false;
    {
        MutexGuard guard(top->m_hMutexQueueUsers);
        top->m_queueUsers.push_back(std::move(user));
        if (top->m_queueUsers.size() > top->m_queueUsersHighWaterMark)
            top->m_queueUsersHighWaterMark = top->m_queueUsers.size();
        // One consumer at a time; it runs until the queue is empty.
        startConsumer = !top->m_userInfoQueued;
        top->m_userInfoQueued = true;
    }
    if (startConsumer && !Queue(OrvWorkItem::Kind::UserInfo, top)) {
        MutexGuard guard(top->m_hMutexQueueUsers);
        top->m_userInfoQueued = false;
    }
}

bool OrvGroup::PopFromUsersQueue(OrvExpandedUser& user) {
    MutexGuard guard(m_hMutexQueueUsers);
    if (m_queueUsers.empty()) {
        // Decided under the queue's mutex, so a user queued now starts a new consumer.
        m_userInfoQueued = false;
        return false;
    }
    user = std::move(m_queueUsers.front());
    m_queueUsers.pop_front();
    return true;
}

void OrvGroup::ProcessUserInfoQueue() {
    char const* const tag = "OrvGroup::ProcessUserInfoQueue";
    OrvThread::InitComEx(tag);
    ResetEvent(m_eventUserInfoThreadFinished);
    int processed = 0;
    OrvExpandedUser user;
    for (;;) {
        if (OrvThreadFactory::StopRequested()) {
            FailStopped();
            MutexGuard guard(m_hMutexQueueUsers);
            m_userInfoQueued = false;
            break;
        }
        if (!PopFromUsersQueue(user)) break;
        ++processed;
        OrvString key(user.guid.length() ? user.guid : user.dn);
        key.toUpper();
        MutexGuard guard(m_hMutexQueueUsers);
        auto [at, inserted] = m_users.emplace(N(key), user);
        // Reached again: through the first path found, by every group that reached it.
        if (!inserted) at->second.groups |= user.groups;
    }
    std::size_t queued, highWaterMark;
    {
        MutexGuard guard(m_hMutexQueueUsers);
        queued = m_queueUsers.size();
        highWaterMark = m_queueUsersHighWaterMark;
    }
    LogDebug(tag,
             "User Info thread finished averageUserInfoTime: %d queued: %d processed: %d "
             "HighWaterMark: %d DnPath: %s",
             0, static_cast<int>(queued), processed, static_cast<int>(highWaterMark), N(m_dnPath));
    SetEvent(m_eventUserInfoThreadFinished);
}

std::vector<OrvExpandedUser> OrvGroup::Users() const {
    OrvGroup* top = m_pTopGroup;
    MutexGuard guard(top->m_hMutexQueueUsers);
    std::vector<OrvExpandedUser> users;
    users.reserve(top->m_users.size());
    for (auto const& [key, user] : top->m_users)
        users.push_back(user);
    return users;
}

std::vector<OrvString> OrvGroup::OrphanedFsps() const {
    OrvGroup* top = m_pTopGroup;
    MutexGuard guard(top->m_hMutexFsp);
    return top->m_fsps;
}
