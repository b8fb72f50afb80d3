#pragma once
// One user reached by expanding a group through its nesting: what the product's user cache
// keeps of it, and how it was reached.
#include <orvlib/OrvString.h>
#include <orvlib/wintypes.h>

#include <vector>

struct OrvExpandedUser {
    OrvString guid;    // objectGUID, 36-character form
    OrvString dn;      // distinguishedName (in a trusted forest for a foreign principal)
    OrvString account; // sAMAccountName
    OrvString sid;     // objectSid, S-1-... form
    // The product group numbers (1, 2, 4, 16, 32, 64) of the expansions that reached it.
    DWORD groups = 0;
    // The groups from the expanded one down to the one that holds the user, first reached.
    std::vector<OrvString> path;
    bool primaryGroup = false; // held by the last group of `path` as the user's primary group
    bool foreign = false;      // a member through a foreign security principal (or a group below one)
};
