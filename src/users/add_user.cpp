// Creating a user account: the object under its account name, its names, its password, and
// the flags of an enabled account whose password does not expire.
#include "core/status_codes.h"
#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "directory/wide_secret.h"
#include "platform/ads/adsi.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvUser.h>

#include <cstdint>

namespace {

char const* const kTag = "OrvUser::addUser";
constexpr unsigned kMaxAccountName = 20;
constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x80071392);
constexpr std::int32_t kAccountDisabled = 0x2;
// Directories create users with it (0x222): an account that may have an empty password.
constexpr std::int32_t kPasswordNotRequired = 0x20;
constexpr std::int32_t kDontExpirePassword = 0x10000;

char const* OrUndefined(OrvString const& s) {
    return s.length() ? N(s) : "undefiend";
}

// Records `hr` (E_FAIL when it reports no failure) under `text` with the DN.
void Fail(OrvStatus& status, HRESULT hr, char const* text, OrvString const& dn) {
    status.isError(hr < 0 ? hr : E_FAIL);
    status.appendText(OrvString(text), dn);
}

// A step after the account was committed failed: the half-made account goes again, so a
// retry can use its name. One that cannot be removed is reported.
void Undo(OrvStatus& status, OrvString const& dn) {
    if (OrvMan::deleteObject(dn).isError())
        status.addError(ORV_ERR_REMOVE_USER_RIGHTS, status_text::kRemoveUserRights, dn);
}

} // namespace

OrvStatus OrvUser::addUser(OrvString const& parentDn) {
    OrvStatus status;
    if (parentDn.length() == 0) {
        status.addError(ORV_ERR_ADD_USER_NO_PARENT, status_text::kAddUserNoParent, parentDn);
        return status;
    }
    if (m_commonName.length() == 0) {
        status.addError(ORV_ERR_ADD_USER_COMMON_NAME, status_text::kAddUserCommonName,
                        m_commonName);
        return status;
    }
    if (m_accountName.length() > kMaxAccountName) {
        m_accountName.truncate(kMaxAccountName);
        LogInfo(kTag, " SAM account name too long for user %s (max 64 chars) Truncated to %s",
                OrUndefined(m_commonName), OrUndefined(m_accountName));
    }
    m_dn.formDN(parentDn, OrvString("CN"), m_commonName);
    if (m_accountName.length() == 0) {
        m_accountName = m_commonName;
        m_accountName.truncate(kMaxAccountName);
        m_accountName.filterNetBios();
    }
    m_accountName.toUpper();
    // A common name with no NetBIOS character leaves nothing; the server would make one up.
    if (m_accountName.length() == 0 || !m_accountName.isNetBios()) {
        status.addError(ORV_ERR_ADD_USER_SAM_CHARACTERS, status_text::kAddUserSamCharacters,
                        m_accountName);
        return status;
    }
    if (m_domain.length() == 0) {
        OrvRecord current;
        status += OrvMan::findCurrentDomain(current);
        if (status.isError()) return status;
        m_domain = current.getKeyString();
    }
    if (m_logonName.length() == 0) m_logonName = m_commonName;
    if (m_displayName.length() == 0) m_displayName = m_commonName;
    m_principalName = m_logonName + OrvString("@") + m_domain;

    // The object and its account name first: a name already taken fails here, before
    // anything else is written.
    std::shared_ptr<IADs> object;
    OrvStatus created = OrvMan::addObject(parentDn, m_commonName, TESKAD_TYPE_USER, object);
    HRESULT hr = S_OK;
    if (created.isOK()) {
        hr = OrvMan::putAttrib(object, u"sAMAccountName", m_accountName);
        if (hr >= 0) hr = object->SetInfo();
    }
    if (created.isError() || hr < 0) {
        LogInfo(kTag, "failed putting mandatory sAMAccountName: %s hr: 0x%X user: %s",
                N(m_accountName), static_cast<unsigned>(hr), N(m_dn));
        status += created;
        if (hr < 0) status.isError(hr);
        status.appendText(
            OrvString(hr == kAlreadyExists ? "Cannot addUser; already exists" : "Cannot addUser"),
            m_dn);
        return status;
    }

    std::u16string guid;
    if (object->get_GUID(guid) >= 0) m_guid = OrvString(guid);
    // Only names that were given: on a new account there is nothing to clear, and clearing an
    // absent attribute makes the directory refuse the whole commit.
    struct Name {
        char16_t const* attribute;
        OrvString const& value;
    } const names[] = {{u"userPrincipalName", m_principalName},
                       {u"displayName", m_displayName},
                       {u"description", m_description},
                       {u"givenName", m_givenName},
                       {u"initials", m_initials},
                       {u"sn", m_surname}};
    for (Name const& name : names)
        if (name.value.length()) hr = OrvMan::putAttrib(object, name.attribute, name.value);
    if (hr >= 0) hr = object->SetInfo();
    if (hr < 0) {
        LogInfo(kTag, "Failed hr: 0x%X user: %s", static_cast<unsigned>(hr), N(m_dn));
        Fail(status, hr, "Cannot addUser", m_dn);
        Undo(status, m_dn);
        return status;
    }

    // Every account made here goes into the table, under the DN the directory gives it.
    std::u16string path;
    object->get_ADsPath(path);
    VARIANT dnValue;
    if (object->Get(u"distinguishedName", dnValue) >= 0)
        if (std::u16string const* text = dnValue.bstr()) m_dn = OrvString(*text);
    recordCreatedUser(m_dn, path);

    // Reopened through the binding routine, so the password is set by the same identity that
    // created the account (a caller's thread credentials, not the process's).
    LogInfo(kTag, "ReQuery User in addUser = %s", N(OrvString(path)));
    ComPtr<IADsUser> user;
    hr = OrvGroup::getAdObject(nullptr, user, m_dn);
    if (hr < 0 || !user) hr = QueryInterface(object, user);
    if (hr < 0 || !user) {
        LogInfo(kTag, "ADsGetobject failed (hr: 0x%X user: %s, queryUser %s",
                static_cast<unsigned>(hr), N(m_accountName), N(m_dn));
        Fail(status, hr, "Cannot addUser", m_dn);
        Undo(status, m_dn);
        return status;
    }

    hr = user->SetPassword(WideSecret(m_password).str());
    if (hr < 0) {
        Fail(status, hr, "Password is invalid", m_dn);
        Undo(status, m_dn);
        return status;
    }

    ComPtr<IADs> account;
    hr = QueryInterface(user, account);
    std::int32_t flags = 0;
    if (hr >= 0) hr = account->SetInfo();
    if (hr >= 0) {
        VARIANT value;
        hr = account->Get(u"userAccountControl", value);
        if (hr >= 0 && !value.lVal()) hr = E_ADS_CANT_CONVERT_DATATYPE;
        if (hr >= 0)
            flags =
                (*value.lVal() & ~(kAccountDisabled | kPasswordNotRequired)) | kDontExpirePassword;
    }
    if (hr >= 0) hr = account->Put(u"userAccountControl", VARIANT(flags));
    if (hr >= 0) hr = account->SetInfo();
    if (hr >= 0) hr = user->put_AccountDisabled(FALSE);
    if (hr >= 0) hr = account->SetInfo();
    if (hr < 0) {
        LogInfo(kTag, "failed (hr: 0x%X user: %s", static_cast<unsigned>(hr), N(m_dn));
        Fail(status, hr, "Cannot addUser password/flags", m_dn);
        Undo(status, m_dn);
        return status;
    }
    setUserFlags(flags);
    return status;
}

OrvStatus OrvUser::addUser() {
    OrvRecord current;
    OrvStatus status = OrvMan::findCurrentDomain(current);
    if (status.isError()) return status;
    OrvString parent("CN=Users,");
    parent += current.getValueString();
    return addUser(parent);
}
