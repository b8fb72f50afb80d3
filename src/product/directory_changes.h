#pragma once
// What the membership cache asks the directory to know whether it is still right: the
// controller's update sequence (root DSE) and the groups and users changed since a USN.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

#include <cstdint>
#include <string>
#include <vector>

class OrvInstanceCredentials;

namespace product {

// Where a controller's history stands. Without `known` the controller keeps no update
// sequence the cache can use, and every question needs a full refresh.
struct Watermark {
    bool known = false;
    std::string invocationId;
    std::int64_t usn = 0;
};

struct ChangedObject {
    std::string dn;   // upper case
    std::string guid; // upper case, 36-character form
    bool group = false;
    bool user = false;
    int primaryGroupId = 0;
};

// One root DSE read, on the controller the domain's expansions bind to.
OrvStatus ReadWatermark(OrvString const& domainDn, OrvInstanceCredentials* creds, Watermark& out);

// The objects of the domain whose uSNChanged is above `usn`, up to `highest`. `unplaced` is
// set when they do not account for every USN of that span (a deletion leaves a tombstone no
// search shows, and the groups that held the deleted object do not change; other partitions
// change too), and when there are more than `limit`: the caller cannot tell then what moved.
OrvStatus ReadChangesSince(OrvString const& domainDn, std::int64_t usn, std::int64_t highest,
                           OrvInstanceCredentials* creds, std::size_t limit,
                           std::vector<ChangedObject>& out, bool& unplaced);

// Upper case, braces dropped: the form the cache keys users by.
std::string GuidKey(OrvString const& guid);

} // namespace product
