#pragma once
// A TCP connection to an address DNS already gave, bounded by the network timeout (libldap
// would resolve the URL's host name itself).
#include "platform/dirsvc/server.h"

#include <string>

namespace ldapdir {

// A connected, blocking socket in `fd`; LdapServerDown when refused or unreachable,
// LdapTimeout when nothing answered within `timeoutSeconds`.
dirsvc::Result ConnectTcp(std::string const& address, int port, int timeoutSeconds, int& fd);

} // namespace ldapdir
