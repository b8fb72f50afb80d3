#pragma once
// What an expansion needs to know of one member of a group: its class, and who it is. Read for
// a whole group at once by one paged search (the members whose memberOf holds the group), or
// for one member by binding it, for what that search cannot see: members of another domain,
// objects the search was not allowed to read, a member added after the search.
#include "platform/ads/adsi.h"

#include <orvlib/OrvExpandedUser.h>
#include <orvlib/OrvString.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class OrvInstanceCredentials;

struct MemberFacts {
    std::u16string cls;       // the most specific class
    OrvString cn;             // a foreign principal's: its SID
    OrvExpandedUser identity; // a user's GUID, DN, account and SID; a group's DN
    std::optional<std::int32_t> groupType;
};

// By the member's DN key.
using MemberFactsMap = std::map<std::string, MemberFacts>;

// The members of `groupDn` in its own domain, in pages of 1,000.
HRESULT SearchGroupMembers(OrvInstanceCredentials* instance, OrvString const& groupDn,
                           MemberFactsMap& out);

// The facts of a bound object: only what its class needs, all from the bind's own read.
HRESULT FactsOf(ComPtr<IADs> const& object, MemberFacts& out);
