#pragma once
// Attribute syntaxes of the schema subset the library uses, and the conversions between the
// server's wire values (UTF-8 text or raw bytes) and ADSVALUE / VARIANT.
#include "platform/ads/adsi.h"

#include <optional>
#include <string>
#include <vector>

namespace ads {

// The syntax of an attribute name (options such as ";range=" ignored); case-ignore string
// for any name the table does not know.
ADSTYPE AttributeSyntax(std::string const& name);
bool IsConstructedAttribute(std::string const& name);

ADSVALUE ToAdsValue(ADSTYPE type, std::string const& wire);
// One value as a variant (strings as BSTR, integers as I4, large integers as I8, booleans,
// UTC times as dates, octets as byte arrays).
Variant ToVariant(ADSTYPE type, std::string const& wire);
// All values as Get answers them: one value alone, several as an array.
Variant ToVariant(ADSTYPE type, std::vector<std::string> const& wire);
// A variant to wire values; false when it holds something that cannot be written.
bool FromVariant(Variant const& v, std::vector<std::string>& out);

// Generalized time "YYYYMMDDHHMMSS.0Z" <-> FILETIME counts.
std::optional<std::int64_t> GeneralizedTimeToFileTime(std::string const& text);
SYSTEMTIME FileTimeToSystemTime(std::int64_t fileTime);

} // namespace ads
