#pragma once
// Splitting LDAP DNs into their components (escapes respected) and the DN <-> DNS name
// conversions of domain names.
#include <string>
#include <vector>

namespace ads {

// "CN=a\,b,OU=x,DC=y" -> {"CN=a\,b", "OU=x", "DC=y"}; blanks around commas are dropped.
std::vector<std::string> SplitDn(std::string const& dn);
std::string FirstRdn(std::string const& dn);
std::string ParentDn(std::string const& dn);
std::string DnsNameOfDn(std::string const& dn); // the DC= tail as a DNS name
std::string DomainDnOf(std::string const& dn);  // the DC= tail as a DN
std::string DnOfDnsName(std::string const& dns);
// The value of an RDN, escapes removed ("CN=a\,b" -> "a,b").
std::string RdnValue(std::string const& rdn);
// RFC 4515 escaping of a value placed in a filter.
std::string EscapeFilterValue(std::string const& value);
std::string EscapeFilterBytes(std::string const& bytes);

} // namespace ads
