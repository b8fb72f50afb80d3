#pragma once
// Account names and SIDs as the machine resolves them: its own accounts and the built-in
// groups (machine store), the well-known SIDs, then the joined domain's forest.
#include "platform/security/sid.h"

#include <optional>
#include <string>

namespace ads {

struct ResolvedAccount {
    sec::Sid sid;
    std::string domain; // "BUILTIN", the computer's name, "NT AUTHORITY" or a NetBIOS name
    std::string name;
    int use = 0;        // SID_NAME_USE: 1 user, 2 group, 4 alias, 5 well-known group
    bool local = false; // an account of this machine (built-ins included)
    std::string dn;     // the directory object of a domain account
};

// The machine's name in its join record; empty when there is none.
std::string ThisComputerName();
// "DOMAIN\account" or a bare name: local first, then well-known, then the domain.
std::optional<ResolvedAccount> ResolveAccountName(std::string const& name);
std::optional<ResolvedAccount> ResolveAccountSid(sec::Sid const& sid);
// Only the machine's own accounts and built-in groups.
std::optional<ResolvedAccount> ResolveLocalAccountSid(sec::Sid const& sid);

} // namespace ads
