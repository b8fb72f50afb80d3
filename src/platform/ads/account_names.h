#pragma once
// Account names and SIDs as the machine resolves them, in Windows' order: the well-known names
// and the built-in groups, then its own accounts (machine store), then the joined domain's
// forest. Names compare with Unicode case folding.
#include "platform/security/sid.h"

#include <orvlib/wintypes.h>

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
// "DOMAIN\account" or a bare name. A Win32 code when the directory did not answer; `out`
// stays empty only when nothing has the name.
DWORD LookupAccountName(std::string const& name, std::optional<ResolvedAccount>& out);
// The same where a failure and no account come to the same thing.
std::optional<ResolvedAccount> ResolveAccountName(std::string const& name);
// A name no account of the machine may take: a well-known or built-in name, which resolves
// before the machine's accounts, or the computer's own name.
bool IsReservedAccountName(std::string const& account);
std::optional<ResolvedAccount> ResolveAccountSid(sec::Sid const& sid);
// Only the machine's own accounts and built-in groups.
std::optional<ResolvedAccount> ResolveLocalAccountSid(sec::Sid const& sid);

} // namespace ads
