// What a finished expansion depended on, for caches that must know when to expand again.
#include "directory/OrvGroup.h"

std::set<std::string> OrvGroup::GroupsSeen() const {
    OrvGroup* top = m_pTopGroup;
    MutexGuard guard(top->m_mutexProtectGroups);
    return top->m_groupsSeen;
}

std::set<std::pair<std::string, int>> OrvGroup::PrimaryTokens() const {
    OrvGroup* top = m_pTopGroup;
    MutexGuard guard(top->m_mutexWorkItems);
    std::set<std::pair<std::string, int>> tokens;
    for (auto const& entry : top->m_primaryTokens)
        tokens.insert(entry.first);
    return tokens;
}
