#pragma once
// The network API's local accounts of this machine: NetUserAdd, NetUserDel, NetLocalGroupAdd,
// NetLocalGroupDel, over the machine store. Codes as the original's: 2224 the account exists,
// 2221 no such user, 2223 the group exists, 2220 no such group, 2202 a bad name, 53 another
// server than this one, 124 a level other than those given here. A well-known or built-in name,
// or the computer's own, is taken (2224 for a user, 2223 for a group).
#include <orvlib/wintypes.h>

constexpr DWORD UF_ACCOUNTDISABLE = 0x0002;
constexpr DWORD USER_PRIV_USER = 1;

struct USER_INFO_1 {
    WCHAR* usri1_name;
    WCHAR* usri1_password;
    DWORD usri1_password_age;
    DWORD usri1_priv;
    WCHAR* usri1_home_dir;
    WCHAR* usri1_comment;
    DWORD usri1_flags;
    WCHAR* usri1_script_path;
};

struct LOCALGROUP_INFO_0 {
    WCHAR* lgrpi0_name;
};
struct LOCALGROUP_INFO_1 {
    WCHAR* lgrpi1_name;
    WCHAR* lgrpi1_comment;
};

// Level 1 only.
DWORD NetUserAdd(WCHAR const* serverName, DWORD level, BYTE* buffer, DWORD* parmError);
DWORD NetUserDel(WCHAR const* serverName, WCHAR const* userName);
// Levels 0 and 1.
DWORD NetLocalGroupAdd(WCHAR const* serverName, DWORD level, BYTE* buffer, DWORD* parmError);
DWORD NetLocalGroupDel(WCHAR const* serverName, WCHAR const* groupName);
