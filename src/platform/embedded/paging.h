#pragma once
// Where an entry stands in a search's order. The paging cookie carries the last returned
// entry's key and the next page starts after it, so entries deleted or added between pages
// neither shift nor repeat the live ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedded {

struct PageKey {
    std::string sortValue;      // the sort attribute's first value, when sorted
    std::vector<int64_t> order; // the partition pass, then the ids the entry was reached by
};

// The search's order: by sort value (entries without one last), then as found.
struct PageOrder {
    bool sorted = false, numeric = false, reverse = false;
    bool operator()(PageKey const& a, PageKey const& b) const;
};

std::string encodeCookie(PageKey const& k);
std::optional<PageKey> decodeCookie(std::string_view cookie);

} // namespace embedded
