/*
 * Opens the user's object over LDAP as the process's own identity, writes primaryGroupID with the
 * token and commits it with SetInfo. It returns the first failing HRESULT.
 */
#include "primary_group.h"

#include "fixture.h"

namespace behaviour {

HRESULT SetPrimaryGroup(std::string const& userDn, int token) {
    ComPtr<IADs> account;
    HRESULT hr = ADsOpenObject(Wide("LDAP://" + userDn).c_str(), nullptr, nullptr,
                               ADS_SECURE_AUTHENTICATION, account);
    if (hr < 0) return hr;
    if ((hr = account->Put(u"primaryGroupID", Variant(std::int32_t(token)))) < 0) return hr;
    return account->SetInfo();
}

} // namespace behaviour
