#pragma once
// The DN of an account (sAMAccountName) in a domain, for getDN. Stands in for the user
// verification of the user-lookup operations until they exist.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

OrvStatus LookupAccountDn(OrvString const& domainDn, OrvString const& accountName, OrvString& dn);
