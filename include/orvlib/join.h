#pragma once
// Which directory this machine uses: a real Active Directory domain, or the embedded one.
#include <orvlib/export.h>

#include <stddef.h>

// Joins `url` (ldap://host or ldaps://host) of the domain `domain` (DNS name) as `account`:
// binds with `password` first, then records the choice with the password sealed by the
// machine key. `caCertFile` (PEM, may be null) is the domain's CA; it is copied into the
// state directory. Returns 0, or a Win32 error with a description in `message`.
extern "C" ORVLIB_API int orvlib_join_domain(char const* url, char const* domain,
                                             char const* account, char const* password,
                                             char const* caCertFile, char* message,
                                             size_t messageSize);
// Returns to the embedded directory (forgets the join record).
extern "C" ORVLIB_API int orvlib_leave_domain(char* message, size_t messageSize);
// Makes the directory stand-ins answer from the directory the join record names (the embedded
// one when not joined). Call once at start-up, before the first directory operation.
extern "C" ORVLIB_API void orvlib_use_joined_directory(void);
