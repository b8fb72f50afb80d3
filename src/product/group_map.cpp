/*
 * Keeps one map for the whole process from group DN, upper-cased, to an integer code, and
 * OrvTesk's group questions read it. isGroupTeskGroup returns the code, or 0 for a group not
 * entered. setSecurityGroups turns that code into membership flags on a user record. One mutex
 * guards every read, insert and clear, and the map is never destroyed, so it stays usable during
 * unload.
 */
#include "product/group_map.h"

#include <orvlib/OrvRecord.h>
#include <orvlib/OrvTesk.h>

#include "platform/win/no_destructor.h"
#include "runtime/log.h"

namespace product {

namespace {
std::u16string keyOf(OrvString const& dn) {
    OrvString upper(dn);
    upper.toUpper();
    return std::u16string(upper.view());
}
} // namespace

GroupMap& GroupMap::instance() {
    // Never destroyed: the unload's cache clearing may still reach it.
    static NoDestructor<GroupMap> map;
    return *map;
}

void GroupMap::enter(OrvString const& groupDn, int code) {
    MutexGuard g(m_lock);
    // emplace does not overwrite, so the first code entered for a DN wins and later enters for the
    // same DN, in any letter case, are ignored.
    m_codes.emplace(keyOf(groupDn), code);
}

int GroupMap::find(OrvString const& groupDn) const {
    MutexGuard g(m_lock);
    auto it = m_codes.find(keyOf(groupDn));
    // 0 stands for a group the map does not hold, and callers treat it as not a product group.
    return it == m_codes.end() ? 0 : it->second;
}

void GroupMap::clear() {
    MutexGuard g(m_lock);
    m_codes.clear();
}

} // namespace product

void OrvTesk::ClearTESKGroupNameMap() {
    product::GroupMap::instance().clear();
}

int OrvTesk::isGroupTeskGroup(OrvString const& groupDn) {
    int code = product::GroupMap::instance().find(groupDn);
    if (code != 0) LogInfo("OrvTesk::isGroupTeskGroup", "Return group value is %d", code);
    return code;
}

void OrvTesk::setSecurityGroups(OrvRecordB* user, OrvString& groupDn, OrvString const&) {
    int code = isGroupTeskGroup(groupDn);
    LogInfo("OrvTesk::setSecurityGroups", "Returned isGroupTeskGroup is %d", code);
    if (user == nullptr) return;
    // Flags are only ever set, never cleared, so a user passed through several groups keeps the
    // union. Codes 4 and 6 add nested config, 5 and 7 set all four flags, and 0, 3 and any other
    // code change nothing.
    switch (code) {
    case 1:
        user->inConfig(true);
        break;
    case 2:
        user->inConfig(true);
        user->inSetup(true);
        break;
    case 4:
    case 6:
        user->inConfig(true);
        user->inConfigNested(true);
        break;
    case 5:
    case 7:
        user->inConfig(true);
        user->inSetup(true);
        user->inConfigNested(true);
        user->inSetupNested(true);
        break;
    default:
        break;
    }
}
