// A directory user's password, description and enabled state, through its IADsUser object.
#include <orvlib/OrvMan.h>

#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "directory/wide_secret.h"
#include "platform/win/memory.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"

#include <string>

namespace {

// Binds the user at `dn`; a bound object that is no user is a failed bind.
HRESULT BindUser(OrvString const& dn, ComPtr<IADsUser>& user) {
    HRESULT hr = OrvGroup::getAdObject(nullptr, user, dn);
    if (hr >= 0 && !user) hr = E_NOINTERFACE;
    return hr;
}

// Records `hr` with `text` and the DN when it failed; true then.
bool Failed(OrvStatus& status, HRESULT hr, char const* text, OrvString const& dn) {
    if (hr >= 0) return false;
    status.isError(hr);
    status.appendText(OrvString(text), dn);
    return true;
}

// Writes the cached changes of the user.
HRESULT Commit(ComPtr<IADsUser> const& user) {
    ComPtr<IADs> object;
    HRESULT hr = QueryInterface(user, object);
    return hr < 0 ? hr : object->SetInfo();
}

// Binds the user, makes the change and writes it; a failed bind is recorded with `bindText`,
// a failed change or write with `changeText`.
template <class Change>
OrvStatus ChangeUser(OrvString const& dn, char const* bindText, char const* changeText,
                     Change change) {
    OrvStatus status;
    ComPtr<IADsUser> user;
    if (Failed(status, BindUser(dn, user), bindText, dn)) return status;
    if (Failed(status, change(user), changeText, dn)) return status;
    Failed(status, Commit(user), changeText, dn);
    return status;
}

} // namespace

OrvStatus OrvMan::changePassword(OrvString const& dn, OrvString const& oldPassword,
                                 OrvString const& newPassword) {
    return ChangeUser(dn, "Cannot change from old to new user password",
                      "Cannot save change from old to new user password",
                      [&](ComPtr<IADsUser> const& user) {
                          return user->ChangePassword(WideSecret(oldPassword).str(),
                                                      WideSecret(newPassword).str());
                      });
}

OrvStatus OrvMan::changePassword(OrvString const& dn, OrvString const& newPassword) {
    return ChangeUser(dn, "Cannot change user password", "Cannot change user password",
                      [&](ComPtr<IADsUser> const& user) {
                          return user->SetPassword(WideSecret(newPassword).str());
                      });
}

OrvStatus OrvMan::changeUserDescription(OrvString const& dn, OrvString const& description) {
    return ChangeUser(dn, "Cannot find user", "Cannot change user description",
                      [&](ComPtr<IADsUser> const& user) {
                          ComPtr<IADs> object;
                          HRESULT hr = QueryInterface(user, object);
                          if (hr < 0) return hr;
                          // Clearing a description that is not there is done already; the
                          // directory would refuse to delete it.
                          VARIANT current;
                          if (description.length() == 0 &&
                              object->Get(u"description", current) == E_ADS_PROPERTY_NOT_FOUND)
                              return S_OK;
                          return putAttrib(object, u"description", description);
                      });
}

OrvStatus OrvMan::isUserAccountEnabled(OrvString const& dn, bool& enabled) {
    OrvStatus status;
    enabled = false;
    ComPtr<IADsUser> user;
    if (Failed(status, BindUser(dn, user), "Cannot Bind User Account", dn)) return status;
    BOOL disabled = TRUE;
    if (Failed(status, user->get_AccountDisabled(disabled), "Cannot Bind User Account", dn))
        return status;
    enabled = !disabled;
    return status;
}

OrvStatus OrvMan::setUserAccountEnabled(OrvString const& dn, int flag) {
    // The flag says "disabled": 0 enables the account.
    return ChangeUser(dn, "Cannot enable/disable User Account",
                      "Cannot enable/disable User Account", [&](ComPtr<IADsUser> const& user) {
                          return user->put_AccountDisabled(flag != 0 ? TRUE : FALSE);
                      });
}
