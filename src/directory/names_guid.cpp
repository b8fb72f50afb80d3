// Object GUIDs to DNs and back, and an object's account name.
#include <orvlib/OrvMan.h>
#include <orvlib/orvUserAuthentication.h>

#include "core/status_codes.h"
#include "directory/OrvGroup.h"
#include "directory/attribute_text.h"
#include "directory/credentials.h"
#include "directory/search_failure.h"
#include "directory/text.h"
#include "platform/ads/dnutil.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

namespace {

// The string value of one attribute of the object bound at `dn` (or with `guid` in `dn`'s
// domain); the bind's and the read's failures are recorded with the two texts.
OrvStatus readText(OrvString const& dn, OrvString const* guid, char16_t const* attribute,
                   char const* bindFailed, char const* readFailed, OrvString& out) {
    OrvStatus status;
    OrvString const& about = guid ? *guid : dn;
    ComPtr<IADs> object;
    HRESULT hr = OrvGroup::getAdObject(nullptr, object, dn, guid);
    if (status.isError(hr)) {
        status.appendText(bindFailed, about);
        return status;
    }
    if (status.isError(GetText(object, attribute, out))) status.appendText(readFailed, about);
    return status;
}

} // namespace

OrvStatus OrvMan::getDnByGuid(OrvString const& guid, OrvString& dn, OrvString const& domain) {
    OrvStatus status;
    // Without a GUID the bind would answer the domain itself.
    if (guid.length() == 0) {
        status.isError(E_INVALIDARG);
        status.appendText("Cannot find object from GUID to obtain the DN", guid);
        return status;
    }
    return readText(domain, &guid, u"distinguishedName",
                    "Cannot find object from GUID to obtain the DN",
                    "Cannot find path to object from GUID", dn);
}

OrvStatus OrvMan::getDN(OrvString const& guid, OrvString& dn) {
    OrvRecord current;
    OrvStatus status = findCurrentDomain(current);
    if (status.isError()) return status;
    LogInfo("OrvMan::getDN", "Calling OrvMan::getDnByGuid in Domain %s",
            N(current.getValueString()));
    return getDnByGuid(guid, dn, current.getValueString());
}

OrvStatus OrvMan::getSam(OrvString const& dn, OrvString& accountName) {
    return readText(dn, nullptr, u"sAMAccountName", "Cannot get SAM, no bind to object",
                    "Cannot get SAM for", accountName);
}

OrvStatus OrvMan::getGuid(OrvString const& dn, OrvString& guid, OrvString const& user,
                          OrvString const& password) {
    OrvStatus status;
    if (dn.length() == 0) {
        status.addError(ORV_ERR_GUID_LOOKUP, status_text::kGuidTargetBlank, dn);
        return status;
    }
    // The caller's credentials, when given, are the ones the search binds with.
    OrvCredentialScope scope(s_GroupChangesTlsIndex, user, password);
    OrvString found;
    OrvStatus lookup = getGuidByDN(dn, found);
    if (lookup.isError()) {
        status += lookup;
        status.appendText("Cannot get GUID for", dn);
        return status;
    }
    if (found.length() == 0) {
        status.addError(ORV_ERR_GUID_LOOKUP, status_text::kGuidNull, dn);
        return status;
    }
    guid = found;
    return status;
}

OrvStatus OrvMan::getGuid(OrvString const& dn, OrvString& guid) {
    return getGuid(dn, guid, OrvString(), OrvString());
}

OrvStatus OrvMan::getGuidByDN(OrvString const& dn, OrvString& guid) {
    char const* const tag = "OrvMan::getGuidByDN";
    OrvThread::InitComEx(tag);
    OrvStatus status;
    std::string base = N(dn);
    // The object named by the DN itself, whatever its class: searching below it for a
    // person would answer with some user under a unit instead.
    std::string filter = "(distinguishedName=" + ads::EscapeFilterValue(base) + ")";
    AttributeTable rows;
    bool found = false;
    try {
        orvUserAuthentication auth("NTLM");
        found = auth.searchAD(base, {"objectGUID"}, filter, rows, false);
        if (!found && SearchFailed(auth, status, "Cannot search for", dn)) return status;
    } catch (OrvAuthFailure const& failure) {
        status.addError(ORV_ERR_USER_LOOKUP, tag, failure.what());
        return status;
    }
    if (!found || rows.empty()) {
        status.addError(ORV_ERR_NOT_FOUND, status_text::kUserNotFound, dn);
        return status;
    }
    std::string text;
    orvUserAuthentication::getAttributeFromRow(rows.begin()->second, "objectGUID", text, 0);
    guid = OrvString(text.c_str());
    return status;
}
