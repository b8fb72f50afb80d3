#pragma once
// Member records (OrvMan::getSGMembers) as the commands show them.
#include <orvlib/orvlib.h>

// A line each (name, DN, kind, principal name), or one JSON array with GUID and domain too.
void WriteMemberRows(OrvRecordA const& members, bool json);
