#pragma once
// Helpers shared by the group-membership operations.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

// How many members one enumeration fetch asks for: read from the registry on first use
// (clamped into 1..100 and written back when outside it, 100 written when absent), then kept.
int MemberChunkSize();
// Forgets the kept value, so the next use reads the registry again (tests).
void ResetMemberChunkSize();

// The "<SID=...>" form a foreign member is added and removed by; the DN itself otherwise.
// A failure to decide is returned, with `reference` left as the DN.
OrvStatus MemberReference(OrvString const& memberDn, OrvString& reference, bool& foreign);

// Whether `memberDn` is in the group without nesting: a value of its "member", or the group is
// the member's primary group (which "member" never lists).
OrvStatus IsDirectOrPrimaryMember(OrvString const& groupDn, OrvString const& memberDn,
                                  bool& member);
