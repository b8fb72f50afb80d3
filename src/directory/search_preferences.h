#pragma once
// The preference list a search request asks for, and the status records of preferences the
// directory refused.
#include "platform/ads/adsi.h"

#include <orvlib/OrvSearch.h>
#include <orvlib/OrvStatus.h>

#include <vector>

// Cache results (false) first, then each option the request sets, in a fixed order.
std::vector<ADS_SEARCHPREF_INFO> BuildSearchPreferences(OrvSearch const& request);

// One error record per preference whose status is not 0.
void AddPreferenceErrors(std::vector<ADS_SEARCHPREF_INFO> const& prefs, OrvString const& baseDn,
                         OrvStatus& status);
