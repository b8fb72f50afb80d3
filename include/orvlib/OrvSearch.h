#pragma once
// OrvSearch: one directory search request. Numbers left at -1 are not requested, so the
// platform's defaults apply.
#include <orvlib/OrvString.h>
#include <orvlib/OrvStringA.h>
#include <orvlib/export.h>

class ORVLIB_API OrvSearch {
public:
    OrvSearch() = default;

    int chaseReferrals = -1; // referral chasing option
    int scope = -1;          // 0 base, 1 one level, 2 subtree
    int asynchronous = -1;   // 0 or 1
    int sizeLimit = -1;      // maximum rows
    int pageSize = -1;       // rows per page
    int timeLimit = -1;      // server time limit, seconds
    int timeout = -1;        // client timeout, seconds
    OrvString sortOn;        // attribute to sort on, ascending; empty: no sort
    OrvString filter{"objectType=*"};
    OrvStringA attributes; // at least one is required
};
