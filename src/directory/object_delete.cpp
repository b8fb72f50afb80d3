// Deleting single objects, units and whole subtrees.
#include "core/status_codes.h"
#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "platform/ads/adsi.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvSysInfo.h>

namespace {

// Unlike object_create's Fail, this one turns a non-negative hr into E_NOINTERFACE itself, for
// binds that succeed without the wanted interface.
void Fail(OrvStatus& status, HRESULT hr, char const* text, OrvString const& what) {
    status.isError(hr < 0 ? hr : E_NOINTERFACE);
    status.appendText(OrvString(text), what);
}

} // namespace

// Reads the object's class and relative name, then binds the parent and asks it to delete that
// child. The object must bind as a container for the first step.
OrvStatus OrvMan::deleteObject(OrvString const& dn) {
    char const* const tag = "OrvMan::deleteObject";
    OrvStatus status;
    OrvRecordA components;
    // Parsed up front only so the parent's DN can be derived later.
    components.parseDN(dn);

    ComPtr<IADsContainer> asContainer;
    HRESULT hr = OrvGroup::getAdObject(nullptr, asContainer, dn);
    ComPtr<IADs> object;
    if (hr >= 0 && asContainer) hr = QueryInterface(asContainer, object);
    if (hr < 0 || !object) {
        Fail(status, hr, "Cannot access object to delete", dn);
        return status;
    }
    std::u16string cls, name;
    // Delete on the parent needs both the class and the name, so failing to read either stops
    // before the parent is bound.
    if (status.isError(object->get_Class(cls)) || status.isError(object->get_Name(name))) {
        status.appendText(OrvString("Cannot access object to delete"), dn);
        return status;
    }
    OrvString parentDn;
    components.formatParentDN(parentDn);
    ComPtr<IADsContainer> parent;
    hr = OrvGroup::getAdObject(nullptr, parent, parentDn);
    if (hr < 0 || !parent) {
        Fail(status, hr, "Cannot delete object, no bind to parent of", dn);
        return status;
    }
    ComPtr<IADs> parentAds;
    hr = QueryInterface(parent, parentAds);
    if (hr < 0 || !parentAds) {
        Fail(status, hr, "Cannot delete object, no interface access", dn);
        return status;
    }
    LogInfo(tag, "Deleting %s", N(dn));
    if (status.isError(parent->Delete(cls, name)))
        status.appendText(OrvString("Cannot delete object; parent refuses"), dn);
    return status;
}

// No class check: any object the DN names is deleted.
OrvStatus OrvMan::deleteSG(OrvString const& dn) {
    return deleteObject(dn);
}

OrvStatus OrvMan::deleteOU(OrvString const& dn) {
    OrvRecordA components;
    components.parseDN(dn);
    // Only a DN whose first component key is OU, in any case, passes; e.g. "OU=Sales,DC=corp"
    // passes, while "CN=Sales,..." or an empty DN gets ORV_ERR_DELETE_NON_OU.
    if (components.entries() == 0 ||
        !components.index(0).getKeyString().icompare(OrvString("OU"))) {
        OrvStatus status;
        status.addError(ORV_ERR_DELETE_NON_OU, status_text::kDeleteNonOu, dn);
        return status;
    }
    return deleteObject(dn);
}

namespace {

// Deletes the object and every object below it with one IADsDeleteOps::DeleteObject call, whose
// flags argument must be zero; the failure text comes from the caller.
OrvStatus DeleteTree(ComPtr<IDispatch> const& object, char const* failure, OrvString const& dn) {
    OrvStatus status;
    ComPtr<IADsDeleteOps> ops;
    HRESULT hr = QueryInterface(object, ops);
    if (hr >= 0 && ops) hr = ops->DeleteObject(0);
    if (hr < 0 || !ops) Fail(status, hr, failure, dn);
    return status;
}

} // namespace

OrvStatus OrvMan::deleteObjectTree(OrvString const& dn) {
    ComPtr<IADsContainer> container;
    HRESULT hr = OrvGroup::getAdObject(nullptr, container, dn);
    if (hr < 0 || !container) {
        OrvStatus status;
        Fail(status, hr, "Cannot access object tree to delete", dn);
        return status;
    }
    return DeleteTree(container, "Cannot delete object tree", dn);
}

// Like deleteObjectTree, but the object is reopened under the given account with secure
// authentication before the tree delete.
OrvStatus OrvMan::deleteDirectory(OrvString const& dn, OrvString const& user,
                                  OrvString const& password) {
    char const* const tag = "OrvMan::deleteDirectory";
    OrvStatus status;
    ComPtr<IADsOpenDSObject> provider;
    HRESULT hr = OrvGroup::getAdObject(nullptr, provider, dn);
    if (hr < 0 || !provider) {
        Fail(status, hr, "Cannot access LDAP provider to delete directory", dn);
        return status;
    }
    OrvSysInfo::loadInfo();
    // The bind prefix from OrvSysInfo is joined to dn with no separator added.
    OrvString path(OrvSysInfo::getLdapBind());
    path += dn;
    LogInfo(tag, "Opening %s for delete", N(path));
    ComPtr<IDispatch> object;
    // An empty user or password is passed as null, which makes OpenDSObject use the caller's own
    // security context.
    hr = provider->OpenDSObject(std::u16string(path.view()), user.length() ? user.w_str() : nullptr,
                                password.length() ? password.w_str() : nullptr,
                                ADS_SECURE_AUTHENTICATION, object);
    if (hr < 0 || !object) {
        Fail(status, hr, "Cannot open object for delete from this user account", dn);
        return status;
    }
    return DeleteTree(object, "Cannot delete object tree", dn);
}
