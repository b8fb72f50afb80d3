// The user lookups' small name operations (no directory access) and their table helpers.
#include <orvlib/OrvMan.h>

#include "directory/product_instance.h"
#include "directory/text.h"
#include "directory/user_name_form.h"
#include "runtime/log.h"

OrvStatus OrvMan::getUserName(OrvString const& name, OrvString& accountName) {
    OrvStatus status;
    std::u16string_view text = name.view();
    if (size_t at = text.find(u'@'); at != std::u16string_view::npos) {
        accountName = OrvString(text.substr(0, at));
        return status;
    }
    if (size_t slash = text.find(u'\\'); slash != std::u16string_view::npos) {
        // A trailing "\" or a second "\" puts an error on status and returns before accountName is
        // set. The name goes in twice because it is both the text checked and the text reported.
        if (!CheckDownLevelName(name, name, status)) return status;
        accountName = OrvString(text.substr(slash + 1));
        return status;
    }
    accountName = name;
    return status;
}

OrvStatus OrvMan::getUserDNName(OrvString const& domainDn, OrvString const& name, OrvString& dn) {
    OrvString account;
    OrvStatus status = getUserName(name, account);
    if (status.isError()) {
        LogInfo("OrvMan::getUserDNName", "Cannot find user %s in %s", N(name), N(domainDn));
        return status;
    }
    // The DN joins domainDn with a "CN" of the account part only, so the domain of a principal or
    // down-level name plays no part here.
    dn.formDN(domainDn, OrvString("CN"), account);
    return status;
}

OrvStatus OrvMan::getUserMemberInfo(OrvString const& name, OrvString& dn, OrvRecordB& out) {
    unsigned long mark = InitLogTime();
    OrvStatus status;
    // The membership flags come from the default product instance's cache; without one the
    // user is only looked up.
    if (auto refresh = ProductInstance().refreshUser) {
        status = refresh(name, dn, out);
    } else {
        status = findUserInfo(name, out);
        // Without a refresh hook, dn is the found record's string value, or empty when the lookup
        // failed.
        dn = status.isOK() ? out.getValueString() : OrvString();
    }
    LogTime(mark, "OrvMan::getUserMemberInfo", "RefreshUserCache %s", N(name));
    return status;
}

std::vector<std::string> OrvMan::generateAccountNameQuery(std::string const& upn,
                                                          std::string const& downLevel,
                                                          std::string const& guid) {
    return orvUserAuthentication::generateAccountNameQuery(upn, downLevel, guid);
}

int OrvMan::getAttributeFromResults(AttributeTable& table, std::string const& key,
                                    std::string const& attribute, std::string& value, int index) {
    return orvUserAuthentication::getAttributeFromResults(table, key, attribute, value, index);
}

AttributeTable OrvMan::addErrorToResults(AttributeTable const& table, std::string const& key,
                                         std::string const& message) {
    // Works on a copy so the caller's table stays unchanged; the in-place variant does the work.
    AttributeTable copy = table;
    addErrorToResultsInPlace(copy, key, message);
    return copy;
}

void OrvMan::addErrorToResultsInPlace(AttributeTable& table, std::string const& key,
                                      std::string const& message) {
    // Appends to the key's "Error" list, so several errors for one key accumulate in order. The
    // key may still be empty when a lookup failed before it was set.
    table[key]["Error"].push_back(message);
}
