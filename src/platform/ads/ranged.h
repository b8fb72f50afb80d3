#pragma once
// Reading one entry's attributes, following the server's ranged answers
// ("member;range=0-1499") until the range the caller asked for is complete.
#include "platform/ads/connections.h"

#include <optional>
#include <string>
#include <vector>

namespace ads {

struct RangeSpec {
    std::string base; // "member"
    unsigned low = 0;
    std::optional<unsigned> high; // none: "*"
};
// "member;range=0-63" -> {member, 0, 63}; null when the name has no range option.
std::optional<RangeSpec> ParseRange(std::string const& name);

// Base search of `dn` for `names` (empty: every user attribute). A ranged attribute in the
// answer is completed with further reads: requested as "a;range=x-y" it comes back as
// "a;range=x-z" (z the last index read, "*" when the values ended); requested plainly, as
// "a" with every value.
dirsvc::Result ReadEntry(Binding const& binding, std::string const& dn,
                         std::vector<std::string> const& names, std::optional<uint32_t> sdFlags,
                         std::optional<dirsvc::Entry>& out);

// Completes the ranged attributes of an entry a search returned.
dirsvc::Result CompleteRanges(Binding const& binding, std::vector<std::string> const& names,
                              dirsvc::Entry& entry);

} // namespace ads
