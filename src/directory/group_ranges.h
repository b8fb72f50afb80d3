#pragma once
// Reading a group's "member" values one range at a time. A server gives at most its own limit
// of values per read (1,500 on a domain controller), names the range it actually returned
// ("member;range=0-499", and "member;range=1000-*" for the last), and may return fewer than
// asked: the next read starts after the end it named, and "*" alone ends the reading.
#include "platform/ads/adsi.h"

#include <orvlib/OrvString.h>

#include <vector>

struct MemberRange {
    bool found = false; // the group returned "member" values for this range
    bool last = false;  // the server said "*": nothing follows
    DWORD high = 0;     // the last index returned, when not last
    std::vector<OrvString> values;
};

// Reads "member;range=low-(low+size-1)" of `group` (`dn` for the log lines of `tag`). With
// `primaryGroupToken` the same read asks for the group's primaryGroupToken (0 when absent).
// More values than asked is E_UNEXPECTED.
HRESULT ReadMemberRange(ComPtr<IDirectoryObject> const& group, DWORD low, DWORD size,
                        char const* tag, OrvString const& dn, MemberRange& out,
                        int* primaryGroupToken = nullptr);
