#pragma once
// Members of the machine's local groups, kept by SID with the name they were added as
// ("DOMAIN\account" for a domain account, the bare name for a local one).
#include <orvlib/wintypes.h>

#include <string>
#include <string_view>
#include <vector>

namespace local {

struct Member {
    std::string sid;
    std::string name;
};

// Win32 codes: 1376 when `groupSid` is no local group.
DWORD GroupMembers(std::string_view groupSid, std::vector<Member>& out);
// 1378 when it is a member already.
DWORD AddGroupMember(std::string_view groupSid, Member const& member);
// 1377 when it is not a member.
DWORD RemoveGroupMember(std::string_view groupSid, std::string_view memberSid);
// The SIDs of the local groups that hold `memberSid` directly.
DWORD GroupsOfMember(std::string_view memberSid, std::vector<std::string>& out);

} // namespace local
