#pragma once
// The machine's account in a domain, as an Active Directory client makes it when it joins:
// CN=<NAME>,CN=Computers,<domain> with sAMAccountName <NAME>$, a workstation trust account
// whose password only this machine knows.
#include "platform/dirsvc/server.h"

#include <string>

namespace wiring {

// The host's short name, upper-cased and cut to 15 characters.
std::string DefaultComputerName();
// 1 to 15 letters, digits and hyphens, not all digits, neither starting nor ending with '-'.
bool IsComputerName(std::string const& name);
// A new machine password from the secure random source: long, of every character class a
// domain's complexity rule asks for, and without the account's name in it (which that rule
// also refuses).
std::string NewMachinePassword(std::string const& computerName);

struct ComputerAccount {
    std::string dn;
    unsigned kvno = 0; // msDS-KeyVersionNumber after the password was set
    bool created = false;
};

// Creates the account `name`$ in the domain whose naming context is `domainDn` (DNS name
// `domainDns`) and sets its password. An existing workstation account of that name is taken
// over (a new password) only with `reuseExisting`, as a join asks for consent to reuse one.
// Writes nothing, and answers LdapEntryAlreadyExists, when the name is taken otherwise: by a
// domain controller's account (a server trust account, read-only ones too), by an account
// that is not a workstation's, or by an object that is not a computer. An account it created
// is removed again when a later step fails. The password's copies in the requests are wiped
// before returning.
dirsvc::Result SetUpComputerAccount(dirsvc::Connection& connection, std::string const& domainDn,
                                    std::string const& domainDns, std::string const& name,
                                    std::string const& password, bool reuseExisting,
                                    ComputerAccount& out);

// Undoes the creation of an account a failed join made (best effort: a controller that is
// gone cannot be asked), so that no account with a password nobody knows is left behind to
// make the next join of the machine ask for consent to reuse it. An account taken over is
// left: it was there before.
void RemoveCreatedAccount(dirsvc::Connection& connection, ComputerAccount const& account);

} // namespace wiring
