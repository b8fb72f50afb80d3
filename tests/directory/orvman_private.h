#pragma once
// Reaches OrvMan's private name conversions for tests. One definition for the whole test
// program: include this header rather than declaring OrvManPrivate again.
#include <orvlib/OrvMan.h>

struct OrvManPrivate {
    static OrvString convertFQDNToDNName(OrvString const& dns) {
        return OrvMan::convertFQDNToDNName(dns);
    }
    static OrvString convertUserDNToDomainDN(OrvString const& dn) {
        return OrvMan::convertUserDNToDomainDN(dn);
    }
    static bool isFQDN(OrvString const& name) { return OrvMan::isFQDN(name); }
    static bool isQualifiedUPN(OrvString const& upn, OrvString const& domainPart) {
        return OrvMan::isQualifiedUPN(upn, domainPart);
    }
};
