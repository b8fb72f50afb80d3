#pragma once
// The text of a search column as a result record carries it.
#include "platform/ads/adsi.h"

#include <orvlib/OrvString.h>

// objectSID: the string SID and objectGUID: the 36-character GUID, each of the last value;
// other octet strings: the first value in hexadecimal; anything else: the first value as text.
OrvString ColumnText(ADS_SEARCH_COLUMN const& column);
