// Filling a user value from an existing account, named by DN or by GUID.
#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "platform/ads/adsi.h"
#include "platform/security/guid.h"
#include "runtime/log.h"

#include <orvlib/OrvUser.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

// The first value of `name` among the attributes read, as text ("" when absent).
OrvString TextOf(std::vector<ADS_ATTR_INFO> const& attributes, char16_t const* name) {
    // Attribute names match ignoring case. An attribute with no values is skipped, as if absent.
    OrvString const wanted(name);
    for (ADS_ATTR_INFO const& info : attributes) {
        if (!wanted.icompare(OrvString(info.pszAttrName)) || info.pADsValues.empty()) continue;
        ADSVALUE const& v = info.pADsValues.front();
        // Integers become decimal text; for example, 42 becomes "42".
        if (v.dwType == ADSTYPE_INTEGER) return OrvString(std::to_string(v.Integer).c_str());
        if (v.dwType == ADSTYPE_OCTET_STRING) {
            // Octet strings are read as a GUID. Bytes that do not form one give an empty string.
            auto guid = sec::Guid::fromBytes(std::span<BYTE const>(v.OctetString));
            return guid ? OrvString(guid->toWString()) : OrvString();
        }
        // Every other type is taken from its string member.
        return OrvString(v.CaseIgnoreString);
    }
    return OrvString();
}

} // namespace

// Binds by DN, or by GUID when one is given. On failure, the status holds the HRESULT, or
// E_NOINTERFACE when the bind reported success without an object, and no member changes. On
// success, each member set below is overwritten, and an absent attribute makes it empty.
OrvStatus OrvUser::queryUser(OrvString const& dn, char const* guid) {
    OrvStatus status;
    OrvString const guidText(guid ? guid : "");
    ComPtr<IDirectoryObject> object;
    HRESULT hr = OrvGroup::getAdObject(nullptr, object, dn, guid ? &guidText : nullptr);
    std::vector<ADS_ATTR_INFO> attributes;
    if (hr >= 0 && object)
        hr = object->GetObjectAttributes({u"sAMAccountName", u"userPrincipalName", u"cn",
                                          u"displayName", u"description", u"objectGUID",
                                          u"primaryGroupID", u"distinguishedName"},
                                         attributes);
    if (hr < 0 || !object) {
        LogInfo("OrvUser::queryUser", "Cannot Bind User Account %s hr: 0x%X", N(dn),
                static_cast<unsigned>(hr));
        status.isError(hr < 0 ? hr : E_NOINTERFACE);
        status.appendText(OrvString("Cannot Bind User Account"), dn);
        return status;
    }
    m_accountName = TextOf(attributes, u"sAMAccountName");
    m_principalName = TextOf(attributes, u"userPrincipalName");
    std::u16string_view upn = m_principalName.view();
    std::size_t at = upn.find(u'@');
    m_logonName = OrvString(upn.substr(0, at));
    m_domain = OrvString(at == upn.npos ? std::u16string_view() : upn.substr(at + 1));
    m_domain.toUpper();
    m_commonName = TextOf(attributes, u"cn");
    m_displayName = TextOf(attributes, u"displayName");
    m_description = TextOf(attributes, u"description");
    m_guid = TextOf(attributes, u"objectGUID");
    // An absent group ID is empty text, which strtol turns into 0.
    m_primaryGroup = static_cast<std::int32_t>(
        std::strtol(N(TextOf(attributes, u"primaryGroupID")), nullptr, 10));
    m_dn = TextOf(attributes, u"distinguishedName");
    // Every value was copied into members before the attribute memory is released.
    FreeADsMem(attributes);
    return status;
}
