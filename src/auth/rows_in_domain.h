#pragma once
// Which rows of a forest-wide search belong to one domain. A global-catalog search from the
// forest root also returns the child domains' objects, and a child's DN contains its
// parent's: a row lies in a domain when the trailing DC= components of its DN are exactly
// the domain's, never when the domain's DN is merely part of it.
#include <orvlib/orvUserAuthentication.h>

#include <string>

// True when `dn` lies in the domain `domainDn` ("DC=corp,DC=example,DC=test"), compared
// without regard to case; false when either does not parse.
bool DnLiesInDomain(std::string const& dn, std::string const& domainDn);

// The first row (in key order) whose "distinguishedName" lies in `domainDn`.
bool FindRowInDomain(AttributeTable const& table, std::string const& domainDn, AttributeRow& row,
                     std::string& key);
