#pragma once
// The machine account's keys, kept in a keytab in the state directory so that a ticket the
// KDC hands out for a password can be checked against a key only the real KDC shares.
#include <string>

namespace krb {

struct MachineKeys {
    std::string computerName; // "ORVHOST" (the account is ORVHOST$)
    std::string domainDns;    // "corp.example.test"; the realm is its upper-case form
    std::string password;
    unsigned kvno = 0; // the account's msDS-KeyVersionNumber
    ~MachineKeys();    // wipes the password
};

// "<state>/machine.keytab"
std::string MachineKeytabPath(std::string const& stateDirectory);
// "host/orvhost.corp.example.test@CORP.EXAMPLE.TEST": what a password's ticket is checked for.
std::string HostPrincipal(std::string const& computerName, std::string const& domainDns);

// Replaces the keytab at `path` (0600, written beside it, flushed and renamed into place) with the
// account's keys for its host principals and its own name, in every enctype the domain may
// use. False with a reason in `error`; the old keytab is then left as it was.
bool WriteMachineKeytab(std::string const& path, MachineKeys const& keys, std::string& error);

} // namespace krb
