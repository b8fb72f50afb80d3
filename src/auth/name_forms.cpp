// Conversions between domain name forms and GUID forms, and the account-name filter.
#include <orvlib/orvUserAuthentication.h>

#include "platform/ads/dnutil.h"
#include "platform/security/guid.h"
#include "runtime/log.h"

#include <optional>

namespace {

char const* const kQueryTag = "orvUserAuthentication::generateAccountNameQuery";

// Matches a "DC=" prefix without regard to case. No whitespace is skipped, so " DC=x" does not
// match.
bool startsWithDc(std::string const& component) {
    return component.size() >= 3 && (component[0] == 'D' || component[0] == 'd') &&
           (component[1] == 'C' || component[1] == 'c') && component[2] == '=';
}

// Values go into filters RFC 4515-escaped, so they can add nothing to a filter's structure;
// a GUID as the octets AD stores, each written "\xx", so it matches objectGUID on any server.
std::string guidFilterValue(std::string const& guid) {
    std::optional<sec::Guid> parsed = sec::Guid::fromString(guid);
    // Text that is not a GUID is matched as an escaped literal instead.
    if (!parsed) return ads::EscapeFilterValue(guid);
    std::string octets = parsed->toOctetString(), out;
    // Each two characters of the octet text get a backslash in front, the filter form for a raw
    // byte.
    for (size_t i = 0; i < octets.size(); i += 2)
        out += "\\" + octets.substr(i, 2);
    return out;
}

std::string stripBraces(std::string text) {
    if (!text.empty() && text.front() == '{') text.erase(0, 1);
    if (!text.empty() && text.back() == '}') text.pop_back();
    return text;
}

} // namespace

// Joins the values of all DC= components with dots and drops the rest, so
// "CN=Users,DC=corp,DC=example" becomes "corp.example". Text without "DC=" or "dc=" comes back
// unchanged.
std::string orvUserAuthentication::convertDistinguishedNameToFQDN(std::string const& dn) {
    if (dn.find("DC=") == std::string::npos && dn.find("dc=") == std::string::npos) return dn;
    std::string dns;
    for (std::string const& component : split(dn, ',')) {
        if (!startsWithDc(component)) continue;
        if (!dns.empty()) dns += '.';
        dns += component.substr(3);
    }
    return dns;
}

// Replaces each dot with a new DC= component, so "corp.example" becomes "DC=corp,DC=example".
// Empty text gives "DC=".
std::string orvUserAuthentication::convertDomainTextToDistName(std::string const& dns) {
    std::string dn = "DC=";
    for (char c : dns) {
        if (c == '.')
            dn += ",DC=";
        else
            dn += c;
    }
    return dn;
}

// Braces are optional. Text that does not parse gives an empty string.
std::string orvUserAuthentication::convertGuidToOctet(std::string const& guid) {
    std::optional<sec::Guid> parsed = sec::Guid::fromString(stripBraces(guid));
    return parsed ? parsed->toOctetString() : std::string();
}

std::string orvUserAuthentication::convertOctetToGuid(std::string const& octet, bool braces) {
    std::optional<sec::Guid> parsed;
    // Only 32-character input is parsed, so braced (38) or hyphenated (36) text gets an empty
    // result.
    if (octet.size() == 32) parsed = sec::Guid::fromString(octet);
    if (!parsed) {
        LogInfo("orvUserAuthentication::convertOctetToGuid", "Error: Improperly formatted octect");
        return {};
    }
    return braces ? parsed->toBracedString() : parsed->toString();
}

void orvUserAuthentication::buildErrorMsgAndThrow(std::string const& message) {
    throw OrvAuthFailure(message);
}

// Builds an AND filter of every name form given and returns {account, domain, filter}, with the
// UPN's parts taking precedence over the down-level name's. Malformed input throws OrvAuthFailure.
// With all three inputs empty, account and domain are empty and the filter is "(&)".
std::vector<std::string> orvUserAuthentication::generateAccountNameQuery(
    std::string const& upn, std::string const& downLevel, std::string const& guid) {
    std::string account, domain;
    bool haveParts = false;
    std::string filter = "(&";
    if (upn.find('@') != std::string::npos) {
        std::vector<std::string> pieces = split(upn, '@');
        // A UPN needs exactly one @ and a dotted domain part, so "user1@corp" throws.
        if (pieces.size() != 2 || pieces[1].find('.') == std::string::npos)
            buildErrorMsgAndThrow("Malformed User Principle Name (UPN)");
        account = pieces[0];
        domain = pieces[1];
        haveParts = true;
        LogInfo(kQueryTag, "Creating UPN Query");
        filter += "(userPrincipalName=" + ads::EscapeFilterValue(upn) + ")";
    }
    if (downLevel.find('\\') != std::string::npos) {
        std::vector<std::string> pieces = split(downLevel, '\\');
        // The NetBIOS domain must not contain a dot, and the account part may have at most 20
        // characters.
        if (pieces.size() != 2 || pieces[0].find('.') != std::string::npos)
            buildErrorMsgAndThrow("Malformed NetBIOS Name (NB)");
        if (pieces[1].size() > 20) buildErrorMsgAndThrow("Invalid sAMAccountName");
        if (!haveParts) {
            account = pieces[1];
            domain = pieces[0];
            haveParts = true;
        }
        LogInfo(kQueryTag, "Creating SAM Query becuse slash found in UserName");
        filter += "(sAMAccountName=" + ads::EscapeFilterValue(pieces[1]) + ")";
    } else if (!downLevel.empty()) {
        if (!haveParts) {
            account = downLevel;
            domain.clear();
            haveParts = true;
        }
        LogInfo(kQueryTag, "Creating SAM Query");
        filter += "(sAMAccountName=" + ads::EscapeFilterValue(downLevel) + ")";
    }
    if (!guid.empty()) {
        LogInfo(kQueryTag, "Creating GUID Query");
        filter += "(objectGUID=" + guidFilterValue(guid) + ")";
    }
    filter += ")";
    LogInfo(kQueryTag, "Exting");
    return {account, domain, filter};
}

std::vector<std::string> orvUserAuthentication::normalizeDomain(std::string const& domain,
                                                                std::string const& user) {
    std::string dom =
        domain.find("DC=") != std::string::npos || domain.find("dc=") != std::string::npos
            ? convertDistinguishedNameToFQDN(domain)
            : domain;
    std::string account = user;
    size_t slash = user.find('\\');
    size_t at = user.find('@');
    std::string userDomain;
    if (slash != std::string::npos) {
        userDomain = user.substr(0, slash);
        account = user.substr(slash + 1);
    } else if (at != std::string::npos) {
        account = user.substr(0, at);
        userDomain = user.substr(at + 1);
    }
    if (dom.empty()) dom = userDomain;
    return {dom, account};
}
