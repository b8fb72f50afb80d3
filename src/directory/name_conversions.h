#pragma once
// The name conversions and name-form tests behind OrvMan's private helpers of the user lookups.
// Free functions, so that they can be tested without reaching into the class.
#include <orvlib/OrvString.h>

// "corp.example.test" -> "DC=corp,DC=example,DC=test".
OrvString ConvertFQDNToDNName(OrvString const& dnsName);
// The DN from its first "dc=" (any case) on, lower-cased; empty when there is none.
OrvString ConvertUserDNToDomainDN(OrvString const& dn);
// True when the name contains a ".".
bool IsFQDN(OrvString const& name);
// True when `upn` contains an "@" and `domainPart` a ".".
bool IsQualifiedUPN(OrvString const& upn, OrvString const& domainPart);
