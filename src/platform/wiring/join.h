#pragma once
// Joining the machine to a real domain, and leaving it for the embedded directory.
#include <string>

namespace wiring {

// Binds at `url` of `domain` as `account` first, then records the choice with the password
// sealed by the machine key; `caCertFile` (PEM, may be null) is copied into the state
// directory. Returns 0, or a Win32 error; `message` says what happened either way.
int JoinDomain(char const* url, char const* domain, char const* account, char const* password,
               char const* caCertFile, std::string& message);
int LeaveDomain(std::string& message);

// Makes the directory stand-ins answer from the directory the join record names (the embedded
// one when not joined).
void UseJoinedDirectory();

} // namespace wiring
