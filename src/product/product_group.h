#pragma once
// A unit's product group of one kind, for the operations that act on one group.
#include <orvlib/OrvRecord.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/OrvTesk.h>

// Refuses a kind that names no product group (206) and a DN outside the tree's units (122);
// the group's name is escaped into the DN.
OrvStatus ProductGroupDn(OrvString const& unitDn, TESKAD_SG kind, OrvString& groupDn);

// The group's record, formed from the unit's DN alone: key its name, value its DN.
OrvStatus ProductGroupRecord(OrvString const& unitDn, TESKAD_SG kind, OrvRecord& group);
