#pragma once
// The DN of a unit's product group of one kind, for the operations that act on one group.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/OrvTesk.h>

// Refuses a kind that names no product group (206) and a DN outside the tree's units (122);
// the group's name is escaped into the DN.
OrvStatus ProductGroupDn(OrvString const& unitDn, TESKAD_SG kind, OrvString& groupDn);
