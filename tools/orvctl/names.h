#pragma once
// Names as an administrator types them, and SIDs as an administrator reads them.
#include <orvlib/orvlib.h>

#include <string>

// The DN of the object `name` names: a DN, DOMAIN\account (or DOMAIN/account), a principal
// name, an account name of the current domain or a GUID.
OrvStatus Resolve(std::string const& name, OrvString& dn);

// "<SID=0105...>" (the binary SID in hex) as "S-1-5-...", or empty.
std::string SidText(OrvString const& extended);
