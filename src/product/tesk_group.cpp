/*
 * Reads the cache setting from the registry, maps product group numbers to membership flags, and
 * builds the group DNs of one kind at an instance, its facility and the root. The constructor
 * resolves the three DNs once. Number gives each level's bit, and Linked gives the groups a level
 * leaves to others. NewExpansion uses both to create an OrvGroup expansion that already holds the
 * linked groups in its top group cache.
 */
#include "product/tesk_group.h"

#include "directory/text.h"
#include "runtime/log.h"
#include "runtime/registry_key.h"

namespace product {

namespace {
constexpr char kSettingsKey[] = "Software\\Velcor Systems, Inc.\\TESK\\SystemSettings";
constexpr char kCacheSetting[] = "Orvlib_AD_Cache_Block_Size";
char const* const kNames[2][3] = {{"CONFIG_INST", "CONFIG_FACI", "CONFIG_ROOT"},
                                  {"SETUP_INST", "SETUP_FACI", "SETUP_ROOT"}};
} // namespace

DWORD ReadCacheSetting() {
    RegistryKey key;
    // If the key cannot be opened, the default is returned and nothing is written. A missing value
    // is written as the default through a separate writable handle, and a failure to open that
    // handle is ignored.
    if (!key.open(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ)) return kDefaultCacheSetting;
    DWORD value = 0;
    if (key.getDword(kCacheSetting, value)) return value;
    key.close();
    RegistryKey writable;
    if (writable.open(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_WRITE))
        writable.setDword(kCacheSetting, kDefaultCacheSetting);
    return kDefaultCacheSetting;
}

// Numbers other than the six single-group constants, including combined masks such as kAllGroups,
// give all-false flags.
GroupFlags FlagsOfGroup(DWORD number) {
    GroupFlags f;
    switch (number) {
    case kConfigInstance: // code 1
        f.inConfig = true;
        break;
    case kSetupInstance: // code 2
        f.inConfig = f.inSetup = true;
        break;
    case kConfigFacility: // codes 4, 6
    case kConfigRoot:
        f.inConfig = f.inConfigNested = true;
        break;
    case kSetupFacility: // codes 5, 7
    case kSetupRoot:
        f.inConfig = f.inSetup = f.inConfigNested = f.inSetupNested = true;
        break;
    default:
        break;
    }
    return f;
}

OrvTeskGroup::OrvTeskGroup(OrvString const& instanceDn, TESKAD_SG kind) : m_kind(kind) {
    char const* const tag = "OrvTeskGroup::OrvTeskGroup";
    LogInfo("OrvTeskInstance::GetTeskGroup", "Initializing TESK Groups for type: %d",
            static_cast<int>(kind));
    OrvString const units[3] = {instanceDn, OrvTesk::getFacilityOU(instanceDn),
                                OrvTesk::getRootOU(instanceDn)};
    // A level whose unit is empty, or whose group DN fails to form, keeps an empty DN. Linked
    // skips such levels.
    for (int level = 0; level < 3; ++level) {
        if (units[level].length() == 0 ||
            OrvTesk::formSecurityGroupDN(units[level], kind, m_dn[level]).isError())
            m_dn[level] = OrvString();
    }
    LogInfo(tag, "Instance DN is %s", N(m_dn[0]));
    LogInfo(tag, "Facility DN is %s", N(m_dn[1]));
    LogInfo(tag, "Root DN is %s", N(m_dn[2]));
}

DWORD OrvTeskGroup::Number(int level) const {
    // The level shifts the instance bit. For example, Config level 2 gives 0x10 << 2 = 0x40
    // (kConfigRoot), and Setup level 1 gives 0x01 << 1 = 0x02.
    DWORD first = m_kind == SG_SETUP ? kSetupInstance : kConfigInstance;
    return first << level;
}

std::vector<OrvString> OrvTeskGroup::Linked(int level, OrvTeskGroup const* setup) const {
    std::vector<OrvString> linked;
    for (int other = 0; other < 3; ++other)
        if (other != level && m_dn[other].length()) linked.push_back(m_dn[other]);
    if (m_kind == SG_CONFIG && setup && setup->Dn(level).length())
        linked.push_back(setup->Dn(level));
    return linked;
}

std::shared_ptr<OrvGroup> OrvTeskGroup::NewExpansion(int level, OrvTeskGroup const* setup,
                                                     OrvInstanceCredentials* creds, DWORD blockSize,
                                                     DWORD smallBlockSize) const {
    std::shared_ptr<OrvGroup> expansion =
        OrvGroup::NewExpansion(m_dn[level], Number(level), kNames[m_kind == SG_SETUP][level], creds,
                               blockSize, smallBlockSize);
    bool inserted = false;
    // Each linked DN goes into the new expansion's top group cache. The same inserted flag is
    // reused across calls.
    for (OrvString const& dn : Linked(level, setup))
        expansion->InsertGroupIntoTopGroupCache(dn, inserted);
    return expansion;
}

} // namespace product
