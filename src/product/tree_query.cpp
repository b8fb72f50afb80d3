// Finding the product's units: the roots of a domain, the facilities of a root, the
// instances of a facility.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/orvUserAuthentication.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/win/ascii.h"
#include "product/root_name.h"
#include "runtime/log.h"

namespace {

// Compared with the key of each unit that a domain-level search returns; only units with this name
// are candidate roots.
OrvString const kRootName(kTeskRootName);

} // namespace

bool OrvTesk::checkDomainForTESKRoot(std::string const& found, std::string const& target) {
    char const* const tag = "OrvTesk::checkDomainForTESKRoot";
    // Both sides are lower-cased and cut to their first "dc=", so "OU=X,DC=a,DC=b" and "DC=a,DC=b"
    // both become "dc=a,dc=b" and match.
    std::string foundDomain = AsciiLowerCopy(found);
    size_t at = foundDomain.find("dc=");
    foundDomain = at == std::string::npos ? std::string() : foundDomain.substr(at);
    std::string targetDomain = AsciiLowerCopy(target);
    // A target with no "dc=" is taken as a NetBIOS name and converted to a DN first.
    if (targetDomain.find("dc=") == std::string::npos)
        targetDomain =
            AsciiLowerCopy(orvUserAuthentication::convertNetbiosDNtoDistinguishedDN(target));
    else
        targetDomain = targetDomain.substr(targetDomain.find("dc="));
    LogDebug(tag, "TargetDN = %s", targetDomain.c_str());
    LogDebug(tag, "FoundDN = %s", foundDomain.c_str());
    // A found DN with no "dc=" part never matches, even when the target's domain text is empty
    // too.
    return !foundDomain.empty() && foundDomain == targetDomain;
}

OrvStatus OrvTesk::queryTeskOU(OrvString const& dn, OrvRecordA& units) {
    char const* const tag = "OrvTesk::queryTeskOU";
    LogInfo(tag, "Entering");
    OrvStatus status;
    units.clear();
    OrvString target = dn;
    // An empty DN means the current domain. The record's value is the only sign of success, since
    // findCurrentDomain's status is not kept.
    if (target.length() == 0) {
        OrvRecord domain;
        OrvMan::findCurrentDomain(domain);
        target = domain.getValueString();
        if (target.length() == 0) {
            status.addError(ORV_ERR_NO_CURRENT_DOMAIN, status_text::kNoCurrentDomain, dn);
            return status;
        }
    }
    int level = evalTeskTarget(target);
    LogInfo(tag, "dnTarget = %s and  iLevel = %d", N(target), level);

    if (level == 0) {
        OrvRecordA found;
        LogInfo(tag, "Calling OrvMan::queryOU with dnTarget = %s and  iLevel = %d", N(target),
                level);
        status = OrvMan::queryOU(target, level, found);
        LogInfo(tag, "Returned OrvMan::queryOU with Number of OUs = %d",
                static_cast<int>(found.entries()));
        if (status.isError()) return status;
        for (unsigned i = 0; i < found.entries(); ++i) {
            OrvRecord const& unit = found.index(i);
            // A unit counts as a root only if its name is the root name and its DN lies in the
            // target's domain.
            if (unit.getKeyString() != kRootName) continue;
            if (!checkDomainForTESKRoot(N(unit.getValueString()), N(target))) continue;
            LogInfo(tag, "Returned OrvMan::queryOU and found Velcor_Tesk");
            units.insert(unit);
        }
        // Two or more roots are an error, but all of them stay in units for the caller to see.
        if (units.entries() > 1)
            status.addError(ORV_ERR_ROOT_OU_NOT_UNIQUE, status_text::kRootOuNotUnique, target);
    } else {
        OrvRecordA found;
        // A failed listing does not stop here: whatever came back is filtered, and the failing
        // status is returned.
        status = OrvMan::queryOU(target, level, found);
        // Only names a unit at the next level may have: below an instance, none.
        for (unsigned i = 0; i < found.entries(); ++i)
            if (validTeskOuName(found.index(i).getKeyString(), level + 1).isOK())
                units.insert(found.index(i));
    }
    LogInfo(tag, "Exiting");
    return status;
}
