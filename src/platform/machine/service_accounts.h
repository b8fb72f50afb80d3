#pragma once
// The accounts services log on as, and the check the service control manager makes before it
// runs one: the password must be good in the account's directory (a domain account's through
// the security packages, which sit above this layer and are given by the platform's start-up;
// a local account's against the machine store), and the account, or a group in its logon,
// must hold SeServiceLogonRight and not SeDenyServiceLogonRight. The process itself runs as
// the calling user: the account is checked, not assumed.
#include "platform/win/token.h"

#include <orvlib/wintypes.h>

#include <functional>
#include <optional>
#include <string>

namespace scm {

struct ServiceAccount {
    enum class Kind { BuiltIn, Local, Domain } kind = Kind::BuiltIn;
    std::string domain; // the domain as given (NetBIOS or DNS name); empty for Local
    std::string user;
    std::string text; // as the configuration shows it
};

constexpr char kLocalSystem[] = "LocalSystem";

// "LocalSystem" (also null or empty), "NT AUTHORITY\LocalService" or "...\NetworkService";
// ".\user" or "COMPUTER\user" for this machine's user; "DOMAIN\user" or "user@domain.dns".
// Nothing for any other form (the manager answers 1057).
std::optional<ServiceAccount> ParseServiceAccount(char const* account);

// A domain logon through the security packages: a Win32 code, and on success a token naming
// the account and its groups (closed by the caller).
using DomainLogon = std::function<DWORD(std::string const& domain, std::string const& user,
                                        std::string const& password, HANDLE& token)>;
void SetDomainLogon(DomainLogon logon);

// The name this machine answers to (the platform's start-up gives it; else the host's name).
using ComputerNameSource = std::function<std::string()>;
void SetComputerNameSource(ComputerNameSource source);
std::string ThisComputer();

// 0 when the account may run a service; 1069 for a password its directory refuses (or no
// directory to ask), 1385 when it lacks the logon right; another code when a check failed.
DWORD CheckServiceLogon(ServiceAccount const& account, std::string const& password);

} // namespace scm
