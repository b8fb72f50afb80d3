#pragma once
// Search continuation references ("ldap://emea.corp.example.test/DC=emea,DC=corp,...") that a
// search is asked to follow.
#include <optional>
#include <string>

namespace ads {

struct Continuation {
    std::string host; // the DNS name the reference names
    std::string dn;   // where the search continues
};

// The host and DN of a reference; null when it is not an LDAP URL, or when it names a host
// other than the naming context's own DNS name: the caller's credentials go only to the
// servers of the forest's own naming contexts, never to a host a server chose.
std::optional<Continuation> ParseContinuation(std::string const& url);

} // namespace ads
