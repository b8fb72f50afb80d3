#pragma once
// Which directory this machine uses: a real Active Directory domain, or the embedded one.
#include <orvlib/export.h>

#include <stddef.h>

// Joins `url` (ldap://host or ldaps://host) of the domain `domain` (DNS name) as `account`:
// binds with `password` first; creates the machine's computer account (CN=<NAME>,CN=Computers)
// with a new random password (an existing workstation account of the name is reused only with
// ORVLIB_JOIN_REUSE_ACCOUNT, and a domain controller's account never), and keeps its keys in
// machine.keytab in the state directory, against which every password check with the domain's
// KDC is verified; the keytab and the record of the choice (the password sealed by the machine
// key) are committed together: a failure leaves the former ones. `caCertFile` (PEM, may be
// null) is the domain's CA; it is copied into the state directory. Every process that loads
// the library afterwards uses the joined domain. Returns 0, or a Win32 error with a
// description in `message`.
extern "C" ORVLIB_API int orvlib_join_domain(char const* url, char const* domain,
                                             char const* account, char const* password,
                                             char const* caCertFile, char* message,
                                             size_t messageSize);

// Password checks with the KDC go on, unverified, when the machine keytab is missing (without
// it they are refused).
#define ORVLIB_JOIN_ALLOW_UNVERIFIED_KDC 0x1u
// An existing workstation account of the machine's name is taken over (given a new password);
// without it such an account makes the join fail (1316, the account exists), as Windows asks
// before reusing one.
#define ORVLIB_JOIN_REUSE_ACCOUNT 0x2u

// orvlib_join_domain with the machine's account name `computerName` (1 to 15 letters, digits
// and hyphens; null or empty: the host's short name, upper-cased) and ORVLIB_JOIN_* `flags`.
extern "C" ORVLIB_API int orvlib_join_domain_ex(char const* url, char const* domain,
                                                char const* account, char const* password,
                                                char const* caCertFile, char const* computerName,
                                                unsigned flags, char* message, size_t messageSize);
// Returns to the embedded directory: forgets the join record and removes the machine keytab.
// The computer account stays in the domain; a later join of the machine may reuse it
// (ORVLIB_JOIN_REUSE_ACCOUNT).
extern "C" ORVLIB_API int orvlib_leave_domain(char* message, size_t messageSize);
// Makes the directory stand-ins answer from the directory the join record names (the embedded
// one when not joined). The library already does so from its first directory operation on;
// kept for callers of earlier versions.
extern "C" ORVLIB_API void orvlib_use_joined_directory(void);
