#pragma once
// Comparing DNs as names, not as text: "CN=A, OU=B" and "cn=a,ou=b" are one object.
#include <orvlib/OrvString.h>

#include <string>

// The key under which two spellings of one DN are equal: parsed (escapes resolved, blanks
// around the separators dropped) and case-folded. A text that is no DN keys as itself,
// case-folded.
std::string DnKey(OrvString const& dn);
bool SameDn(OrvString const& a, OrvString const& b);
