// The DN of the domain a user name belongs to: principal names, down-level names and bare
// account names of the current domain.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "runtime/log.h"

#include <algorithm>

OrvStatus OrvMan::getDomainDNByUser(OrvString const& user, OrvString& domainDn) {
    char const* const tag = "OrvMan::getDomainDNByUser";
    OrvStatus status;
    std::u16string_view name = user.view();
    if (name.empty()) {
        status.addError(ORV_ERR_USER_NAME_MISSING, status_text::kFindUserNoName, user);
        return status;
    }
    auto ats = std::count(name.begin(), name.end(), u'@');
    auto slashes = std::count(name.begin(), name.end(), u'\\');
    if (ats > 1) {
        status.addError(ORV_ERR_NAME_SEPARATOR_REPEATED, status_text::kUserNameTwoAts, user);
        return status;
    }
    // The empty name was rejected above, so back() is valid here. This test runs before the slash
    // count, so "a\b\" reports the trailing slash.
    if (name.back() == u'\\') {
        status.addError(ORV_ERR_SAM_TRAILING_SLASH, status_text::kSamTrailingSlash, user);
        return status;
    }
    if (slashes > 1) {
        status.addError(ORV_ERR_NAME_SEPARATOR_REPEATED, status_text::kSamTwoSlashes, user);
        return status;
    }
    OrvString candidate;
    if (ats == 1) {
        // When a name holds one '@' and one '\', the '@' form wins.
        candidate = OrvString(name.substr(name.find(u'@') + 1)).convertDnsDn();
    } else if (slashes == 1) {
        OrvString domain(name.substr(0, name.find(u'\\')));
        candidate = domain.contains(u'.') ? domain.convertDnsDn() : convertNetBiosDN(domain);
    } else {
        OrvRecord current;
        status = findCurrentDomain(current);
        // Bare names return the current domain as found, without verifyDomain.
        if (status.isOK()) domainDn = current.getValueString();
        return status;
    }
    LogInfo(tag, "Calling OrvMan::verifyDomain");
    OrvString verified;
    status = verifyDomain(candidate, verified);
    if (status.isOK()) domainDn = verified;
    return status;
}
