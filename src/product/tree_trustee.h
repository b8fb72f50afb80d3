#pragma once
// The trustee a unit's group is named by on the unit's DACL (NetBIOS domain "\" account name)
// and the entries that group is given there.
#include <orvlib/OrvSec.h>
#include <orvlib/OrvTesk.h>

OrvStatus GroupTrusteeAces(OrvString const& unitDn, TESKAD_SG kind, OrvString& trustee,
                           OrvSecAceA& aces);
