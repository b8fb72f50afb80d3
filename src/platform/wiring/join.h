#pragma once
// Joining the machine to a real domain, and leaving it for the embedded directory.
#include "platform/ads/environment.h"
#include "platform/wiring/join_record.h"

#include <string>

namespace wiring {

struct JoinOptions {
    std::string computerName; // empty: the host's short name
    // Password checks with the KDC go on unverified when the machine keytab is missing.
    bool allowUnverifiedKdc = false;
    // An existing workstation account of the name is taken over; without it the join fails.
    bool reuseAccount = false;
};

// Binds at `url` of `domain` as `account` first; then creates (or, with reuseAccount, takes
// over with a new password) the machine's computer account, and commits as one step its keys
// in the machine keytab, `caCertFile` (PEM, may be null) copied into the state directory, and
// the record of the choice with the password sealed by the machine key. Returns 0, or a Win32
// error; `message` says what happened either way.
int JoinDomain(char const* url, char const* domain, char const* account, char const* password,
               char const* caCertFile, JoinOptions const& options, std::string& message);
// Forgets the join record and removes the machine keytab; the computer account stays in the
// domain (a later join of the machine may take it over).
int LeaveDomain(std::string& message);

// Makes the directory stand-ins answer from the directory the join record names (the embedded
// one when not joined). The platform's start-up already does, lazily; kept for callers.
void UseJoinedDirectory();

// The machine's own account domain SID (made once, kept in the machine store); empty when the
// store cannot be read.
std::string MachineDomainSid();

// The stand-ins' view of a join record: the computer account the join made, and the account
// the process acts as, looked up in the joined directory (NETBIOS\sAMAccountName).
ads::JoinRecord JoinedRecordOf(JoinRecordData const& data);

} // namespace wiring
