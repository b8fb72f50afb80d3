// Creating units and security groups under a parent container.
#include "core/status_codes.h"
#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "platform/ads/adsi.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>

namespace {

// Checked against the name before LDAP escaping, so escaping can make the RDN longer than this.
constexpr unsigned kMaxNameLength = 64;
// sAMAccountName keeps at most this many leading characters of the account name.
constexpr unsigned kMaxAccountNameLength = 20;
constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x80071392);
constexpr std::uint32_t kSecurityEnabled = 0x80000000u;

// Appends the platform's result for `hr` and the operation's text with the DN or name.
void Fail(OrvStatus& status, HRESULT hr, char const* text, OrvString const& what) {
    status.isError(hr);
    status.appendText(OrvString(text), what);
}

} // namespace

// Binds the parent as a container, picks the class and RDN prefix from type, and creates the
// child; e.g. OU "Sales" becomes class organizationalUnit with RDN "ou=Sales". The new object
// exists only in the cache until a caller calls SetInfo.
OrvStatus OrvMan::addObject(OrvString const& parentDn, OrvString const& name, TESKAD_TYPE type,
                            std::shared_ptr<IADs>& object) {
    char const* const tag = "OrvMan::addObject";
    OrvStatus status;
    // Cleared first so every failure path hands back an empty pointer.
    object.reset();
    if (name.length() > kMaxNameLength) {
        status.addError(ORV_ERR_NAME_TOO_LONG, status_text::kNameTooLong, name);
        return status;
    }
    OrvString escaped(name);
    escaped.formatLdapEscape();

    LogInfo(tag, "Calling OrvGroup::getAdObject");
    ComPtr<IADsContainer> container;
    HRESULT hr = OrvGroup::getAdObject(nullptr, container, parentDn);
    if (hr < 0 || !container) {
        // A successful bind with no container is reported as E_NOINTERFACE, so the status still
        // fails.
        Fail(status, hr < 0 ? hr : E_NOINTERFACE, "Cannot add object", parentDn);
        LogInfo(tag, "%s", N(ErrorText(hr)));
        return status;
    }

    std::u16string cls, prefix;
    // Both non-universal group kinds share one class here; the kind itself reaches the directory
    // only through addSG's groupType.
    switch (type) {
    case TESKAD_TYPE_OU:
        cls = u"organizationalUnit", prefix = u"ou=";
        break;
    case TESKAD_TYPE_USER:
        cls = u"user", prefix = u"cn=";
        break;
    case TESKAD_TYPE_GROUP_GLOBAL:
    case TESKAD_TYPE_GROUP_DOMAINLOCAL:
        cls = u"group", prefix = u"cn=";
        break;
    case TESKAD_TYPE_GROUP_UNIV:
        // Loaded before isNativeMode is asked.
        OrvSysInfo::loadInfo();
        if (!OrvSysInfo::isNativeMode()) {
            status.addError(ORV_ERR_UNIVERSAL_GROUP_MIXED_MODE,
                            status_text::kUniversalGroupMixedMode, name);
            return status;
        }
        cls = u"group", prefix = u"cn=";
        break;
    default: // no class: the platform's create refuses
        break;
    }
    std::u16string rdn = prefix + std::u16string(escaped.view());
    LogInfo(tag, "Target Class = %s, Target Name = %s ", N(OrvString(cls)), N(OrvString(rdn)));
    ComPtr<IDispatch> created;
    hr = container->Create(cls, rdn, created);
    if (hr < 0) {
        Fail(status, hr, "Cannot creat object", name);
        return status;
    }
    ComPtr<IADs> ads;
    hr = QueryInterface(created, ads);
    if (hr < 0 || !ads) {
        Fail(status, hr < 0 ? hr : E_NOINTERFACE, "Cannot access new object", name);
        return status;
    }
    object = ads;
    return status;
}

OrvStatus OrvMan::addOU(OrvString const& parentDn, OrvString const& name,
                        OrvString const& description) {
    std::shared_ptr<IADs> unit;
    OrvStatus status = addObject(parentDn, name, TESKAD_TYPE_OU, unit);
    if (status.isOK()) {
        HRESULT hr = putAttrib(unit, u"description", description);
        // The commit runs only when the description was stored; either failure lands in status.
        if (hr >= 0) hr = unit->SetInfo();
        status.isError(hr);
    }
    // Added for failures from addObject as well as from the commit.
    if (status.isError()) status.appendText(OrvString("Cannot add OU"), name);
    return status;
}

OrvStatus OrvMan::addSG(OrvString const& parentDn, OrvString const& name,
                        OrvString const& description, OrvString const& accountName,
                        TESKAD_TYPE groupType) {
    OrvString target;
    target.formDN(parentDn, OrvString("CN"), name);
    std::shared_ptr<IADs> group;
    OrvStatus status = addObject(parentDn, name, groupType, group);
    if (status.isError()) {
        status.appendText(OrvString("Cannot add SecurityGroup"), target);
        return status;
    }
    // These two puts are not checked; only the groupType put and the commit decide the status
    // below.
    putAttrib(group, u"description", description);
    OrvString account(accountName.length() ? accountName : name);
    // e.g. a 25-character name gives its first 20 characters.
    std::u16string sam(account.view().substr(0, kMaxAccountNameLength));
    putAttrib(group, u"sAMAccountName", OrvString(sam));

    // The kind is sent with the top bit set and read as a signed 32-bit value: kind 4 becomes
    // 0x80000004, which is stored as -2147483644.
    auto type = static_cast<std::int32_t>(static_cast<std::uint32_t>(groupType) | kSecurityEnabled);
    HRESULT hr = group->Put(u"groupType", VARIANT(type));
    if (hr >= 0) hr = group->SetInfo();
    if (hr == kAlreadyExists) {
        // A group at that DN is the group itself; nothing there means the account name is
        // another object's. A user, contact or computer there is no group: a failure.
        TESKAD_TYPE existing = TESKAD_TYPE_NONE;
        objectType(target, existing);
        if (existing == TESKAD_TYPE_NONE) {
            status.isError(hr);
            status.appendText(OrvString("Security group name exists elsewhere in this domain"),
                              target);
            return status;
        }
        ComPtr<IADsGroup> there;
        // If the target binds as a group, that counts as success and status is returned with no
        // error. If that bind fails, the already-exists result is recorded below.
        if (OrvGroup::getAdObject(nullptr, there, target) >= 0 && there) return status;
    }
    if (status.isError(hr)) status.appendText(OrvString("Cannot add Security Group"), target);
    return status;
}
