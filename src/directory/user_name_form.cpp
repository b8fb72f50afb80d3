/*
 * Works out how a caller named a user and which domain to search. ClassifyUserName first turns "/"
 * into "\" through WithBackslashes, then takes the first form that matches, in fixed order. That
 * order is a DN (flagged, or holding "DC="), then a principal name ("@"), then a down-level name
 * ("\", checked by CheckDownLevelName), and last a bare NetBIOS account in the current domain.
 * PersonFilter builds the escaped LDAP filter for a person search on one attribute.
 */
#include "directory/user_name_form.h"

#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/ads/dnutil.h"
#include "runtime/log.h"

#include <algorithm>

OrvString WithBackslashes(OrvString const& name) {
    // One "\" per "/": OrvString::replace would merge a run of them and hide a second slash.
    std::u16string text(name.view());
    std::replace(text.begin(), text.end(), u'/', u'\\');
    return OrvString(std::u16string_view(text));
}

bool CheckDownLevelName(OrvString const& name, OrvString const& given, OrvStatus& status) {
    std::u16string_view text = name.view();
    // A trailing "\" is tested first, so "A\B\" gets the trailing-slash error rather than the
    // repeated-separator one.
    if (!text.empty() && text.back() == u'\\') {
        status.addError(ORV_ERR_SAM_TRAILING_SLASH, status_text::kLookupSamTrailingSlash, given);
        return false;
    }
    if (std::count(text.begin(), text.end(), u'\\') > 1) {
        status.addError(ORV_ERR_NAME_SEPARATOR_REPEATED, status_text::kSamTwoSlashes, given);
        return false;
    }
    return true;
}

OrvStatus ClassifyUserName(OrvString const& name, char const* tag, UserNameForm& out, bool isDn) {
    OrvStatus status;
    // out is reset first, so nothing from an earlier call survives; kind may already be set when a
    // later check fails.
    out = UserNameForm();
    out.name = WithBackslashes(name);
    std::u16string_view text = out.name.view();
    if (isDn || text.find(u"DC=") != std::u16string_view::npos) {
        out.kind = UserNameForm::Kind::Dn;
        // account is the first RDN's value, and domainDn drops two levels.
        // "CN=acct,CN=Users,DC=corp,DC=com" gives "DC=corp,DC=com", which is the domain only for a
        // user one container below it.
        out.account = out.name.convertDnRdn();
        out.domainDn = out.name.convertDnParentDn().convertDnParentDn();
        return status;
    }
    if (size_t at = text.find(u'@'); at != std::u16string_view::npos) {
        out.kind = UserNameForm::Kind::Upn;
        out.account = OrvString(text.substr(0, at));
        out.domainDn = OrvString(text.substr(text.rfind(u'@') + 1)).convertDnsDn();
        // A suffix no known domain has names no account here (the forest's own suffixes were
        // tried by the caller's fast path); its search would fail as an outage would.
        OrvString known;
        // Only the check's failure matters; the name verifyDomain resolves into known is dropped.
        OrvStatus domain = OrvMan::verifyDomain(out.domainDn, known);
        if (domain.isError()) return domain;
        return status;
    }
    if (size_t slash = text.find(u'\\'); slash != std::u16string_view::npos) {
        out.kind = UserNameForm::Kind::DownLevel;
        if (!CheckDownLevelName(out.name, name, status)) return status;
        OrvString domain(text.substr(0, slash));
        out.account = OrvString(text.substr(slash + 1));
        LogInfo(tag, "Find User dnDomain = %s", N(domain));
        out.domainDn = OrvMan::convertNetBiosDN(domain);
        // An empty NetBIOS mapping falls back to verifyDomain, which fills domainDn itself.
        if (out.domainDn.length() == 0) {
            status = OrvMan::verifyDomain(domain, out.domainDn);
            if (status.isError()) return status;
        }
        LogInfo(tag, "Find User convert = %s ", N(out.domainDn));
        return status;
    }
    out.kind = UserNameForm::Kind::Bare;
    // A bare name that is not a valid NetBIOS name fails, and the error carries the name as the
    // caller wrote it.
    if (!out.name.isNetBios()) {
        status.addError(ORV_ERR_SAM_ACCOUNT_NAME_INVALID, status_text::kSamInvalid, name);
        return status;
    }
    out.account = out.name;
    OrvRecord current;
    status = OrvMan::findCurrentDomain(current);
    // When the current domain cannot be found, domainDn stays empty and the lookup's error is
    // returned.
    if (status.isOK()) out.domainDn = current.getValueString();
    return status;
}

std::string PersonFilter(char const* attribute, OrvString const& value) {
    return std::string("(&(objectCategory=person)(") + attribute + "=" +
           ads::EscapeFilterValue(N(value)) + "))";
}
