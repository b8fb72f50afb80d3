#pragma once
// What the service control manager is given to check a domain account with: an NTLM
// handshake through the security packages, both sides in this process, as Windows proves a
// service account's password against its domain.
#include "platform/win/token.h"

#include <orvlib/wintypes.h>

#include <string>

namespace wiring {

// A Win32 code (1326 refused, 1311 no controller could say, ...); on success a token naming
// the account and its groups.
DWORD DomainServiceLogon(std::string const& domain, std::string const& user,
                         std::string const& password, HANDLE& token);

// Gives the service control manager its domain logon and the computer's name.
void InstallServiceLogon();

} // namespace wiring
