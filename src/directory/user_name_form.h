#pragma once
// The forms a caller may name a user in (DN, principal name, DOMAIN\account, bare account
// name of the current domain) and the domain each form is searched in.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

#include <string>

struct UserNameForm {
    enum class Kind { Dn, Upn, DownLevel, Bare };
    Kind kind = Kind::Bare;
    OrvString name;     // as given, "/" turned into "\"
    OrvString account;  // the DN's CN value, the part before "@", or the sAMAccountName
    OrvString domainDn; // where to search
};

// `name` with every "/" turned into "\".
OrvString WithBackslashes(OrvString const& name);

// Errors 164 and 165 for a down-level name (one holding "\"): a trailing "\" or more than
// one; their value is `given`, the name as the caller wrote it. True when the name passes.
bool CheckDownLevelName(OrvString const& name, OrvString const& given, OrvStatus& status);

// Decides the form of a non-empty name and the domain to search, as findUser and findUserInfo
// do (logging under `tag`). Errors 164 to 166 and the domain lookups' failures. `isDn` takes
// the name as a DN whatever the case of its "DC=".
OrvStatus ClassifyUserName(OrvString const& name, char const* tag, UserNameForm& out,
                           bool isDn = false);

// "(&(objectCategory=person)(ATTRIBUTE=VALUE))", the value escaped.
std::string PersonFilter(char const* attribute, OrvString const& value);
