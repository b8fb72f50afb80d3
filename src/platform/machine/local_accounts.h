#pragma once
// The machine's own accounts, kept in the machine store: its account domain SID
// (S-1-5-21-x-y-z, made once), local users (RID 1000 on, a salted password hash, a disabled
// flag), local groups, and the built-in groups BUILTIN\Administrators, Users and Guests.
// Names compare with Unicode case folding and keep the case they were made with; users and
// groups share one namespace, as on the original.
#include <orvlib/wintypes.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace local {

// SID_NAME_USE of the original: what kind of account a name or SID is.
constexpr int SidTypeUser = 1;
constexpr int SidTypeGroup = 2;
constexpr int SidTypeDomain = 3;
constexpr int SidTypeAlias = 4; // a local group, built-in or the machine's
constexpr int SidTypeWellKnownGroup = 5;

constexpr char kBuiltinDomain[] = "BUILTIN";

struct Account {
    std::string sid;    // "S-1-5-..."
    std::string domain; // "BUILTIN", or empty for the machine's own accounts
    std::string name;
    int kind = 0; // SidTypeUser or SidTypeAlias
    bool disabled = false;
};

// The machine's account domain SID, made on first use. Returns a Win32 code.
DWORD MachineSid(std::string& sid);

// The account named `name` (no domain part): found is false when there is none.
DWORD FindAccountByName(std::string_view name, std::optional<Account>& out);
DWORD FindAccountBySid(std::string_view sid, std::optional<Account>& out);
// Every account of `kind`, by name.
DWORD ListAccounts(int kind, std::vector<Account>& out);

// Network-API codes: 2202 bad name (characters the platform refuses, blanks around it), 2223 /
// 2224 the name is taken (by a group / a user).
DWORD CreateUser(std::string_view name, std::string_view password, bool disabled);
DWORD CreateGroup(std::string_view name);
// 2221 / 2220 when no user / local group of the machine has that name (built-ins stay).
DWORD DeleteUser(std::string_view name);
DWORD DeleteGroup(std::string_view name);

// The user's account when `password` is its password: 1326 unknown user or wrong password,
// 1331 a disabled account (told only to the holder of the right password). An unknown name
// costs a full password check too. A record made at a lower cost is made again.
DWORD CheckPassword(std::string_view name, std::string_view password, Account& out);

} // namespace local
