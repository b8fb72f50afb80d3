// OrvMan::findGroup: a group's DN and GUID by its DN, through searchB in the group's domain.
#include <orvlib/OrvMan.h>

#include "directory/text.h"
#include "platform/ads/dnutil.h"
#include "runtime/log.h"

#include <string>

OrvStatus OrvMan::findGroup(OrvString const& groupDn, OrvRecordB& out, OrvString const& user,
                            OrvString const& password) {
    unsigned long start = InitLogTime();
    std::string dn(N(groupDn));
    // The DC= components only: a unit or group whose name merely contains "DC" is no part of
    // the domain.
    OrvString domainDn(ads::DomainDnOf(dn).c_str());

    OrvSearch request;
    request.asynchronous = 0;
    request.filter =
        ("(&(objectClass=group)(distinguishedName=" + ads::EscapeFilterValue(dn) + "))").c_str();
    request.attributes.insert(OrvString(u"distinguishedName"));
    request.attributes.insert(OrvString(u"objectGUID"));
    OrvStatus status = searchB(domainDn, request, out, user, password, nullptr);
    if (IsLog())
        LogInfo("OrvMan::findGroup", "time: %d, function: %s",
                static_cast<int>(InitLogTime() - start), "findGroup");
    return status;
}

OrvStatus OrvMan::findGroup(OrvString const& groupDn, OrvRecordB& out) {
    return findGroup(groupDn, out, OrvString(), OrvString());
}
