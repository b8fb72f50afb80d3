#pragma once
// The machine's own accounts, for tools: local users and groups made and removed through the
// network API, the local groups with their members, and an account's rights. Results are
// Win32 / network-API codes (0 on success); message() gives their text.
#include <orvlib/export.h>
#include <orvlib/wintypes.h>

#include <string>
#include <vector>

struct OrvLocalMember {
    std::string name; // DOMAIN\account, or a local account's name
    std::string sid;
};

struct OrvLocalGroup {
    std::string domain; // "BUILTIN" or the computer's name
    std::string name;
    std::string sid;
    std::vector<OrvLocalMember> members;
};

class ORVLIB_API OrvLocalAccounts {
public:
    // 2224 when the name is taken, 2202 when the platform refuses it.
    static DWORD addUser(std::string const& name, std::string const& password);
    static DWORD deleteUser(std::string const& name);  // 2221 no such user
    static DWORD addGroup(std::string const& name);    // 2223 / 2224 the name is taken
    static DWORD deleteGroup(std::string const& name); // 2220 no such group
    static DWORD listGroups(std::vector<OrvLocalGroup>& out);
    // The rights the local policy gives `account`; 1332 when no account has that name.
    static DWORD listRights(std::string const& account, std::vector<std::string>& out);
    // The text of a SID from getSid ("S-1-5-...").
    static std::string sidText(void const* sid);
    // Releases a SID from getSid.
    static void freeSid(void* sid);
    static std::string message(DWORD code);
};
