#pragma once
// What an expansion needs to know of one member of a group: its class, and who it is. Read for
// a range of members at once by one search of the group's domain for their DNs, or for one
// member by binding it, for what that search cannot see: members of another domain, objects
// the search was not allowed to read.
//
// The search names the members rather than asking for memberOf equal to the group: a
// controller resolves DNs through its index, while memberOf is not indexed on every server
// (Samba scans the whole domain for it).
#include "platform/ads/adsi.h"

#include <orvlib/OrvExpandedUser.h>
#include <orvlib/OrvString.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OrvInstanceCredentials;

struct MemberFacts {
    std::u16string cls;       // the most specific class
    OrvString cn;             // a foreign principal's: its SID
    OrvExpandedUser identity; // a user's GUID, DN, account and SID; a group's DN
    std::optional<std::int32_t> groupType;
};

// By the member's DN key.
using MemberFactsMap = std::map<std::string, MemberFacts>;

// Those of `members` (DNs of `groupDn`'s members) in the group's own domain, in pages of 1,000.
HRESULT SearchGroupMembers(OrvInstanceCredentials* instance, OrvString const& groupDn,
                           std::vector<OrvString> const& members, MemberFactsMap& out);

// A domain's search object, bound for the expansion's caller, searching the whole subtree in
// pages of `pageSize`.
HRESULT BindDomainSearch(OrvInstanceCredentials* instance, OrvString const& domainDn,
                         DWORD pageSize, ComPtr<IDirectorySearch>& out);

// The facts of a bound object: only what its class needs, all from the bind's own read.
HRESULT FactsOf(ComPtr<IADs> const& object, MemberFacts& out);
