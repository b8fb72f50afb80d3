/*
 * Orders a search's entries for paging and turns an entry's key into a paging cookie and back.
 * PageOrder compares two PageKeys by sort value when the search is sorted, and falls back to the
 * order vector, so every pair of distinct keys is ordered. encodeCookie writes a key as text and
 * decodeCookie reads it back, refusing any cookie that is not exactly in that layout.
 */
#include "platform/embedded/paging.h"

#include "platform/embedded/ids.h"
#include "platform/win/ascii.h"

#include <charconv>

namespace embedded {

// Empty sort values go after all others whatever `reverse` says. Numeric values are parsed as
// whole numbers and text is compared lowercased, so "9" comes before "10" when numeric, and "a"
// before "B" when not. Equal sort values, or an unsorted search, fall through to the order vector.
bool PageOrder::operator()(PageKey const& a, PageKey const& b) const {
    if (sorted && a.sortValue != b.sortValue) {
        if (a.sortValue.empty() != b.sortValue.empty()) return b.sortValue.empty();
        if (numeric) {
            int64_t x = 0, y = 0;
            std::from_chars(a.sortValue.data(), a.sortValue.data() + a.sortValue.size(), x);
            std::from_chars(b.sortValue.data(), b.sortValue.data() + b.sortValue.size(), y);
            // A value that does not parse stays 0 here, so it ties with "0" and the order vector
            // decides.
            if (x != y) return reverse ? y < x : x < y;
        } else {
            auto x = AsciiLowerCopy(a.sortValue), y = AsciiLowerCopy(b.sortValue);
            if (x != y) return reverse ? y < x : x < y;
        }
    }
    // std::vector compares element by element, so {1, 4} comes before {1, 4, 2}, which comes
    // before {2}.
    return a.order < b.order;
}

// "k" ids joined by '.', then '/' and the sort value's hex when sorted
std::string encodeCookie(PageKey const& k) {
    // Example: order {2, 15, 7} gives "k2.15.7/" followed by hexEncode of the sort value.
    std::string out = "k";
    for (size_t i = 0; i < k.order.size(); ++i) {
        if (i) out += '.';
        out += std::to_string(k.order[i]);
    }
    out += '/';
    out += hexEncode(k.sortValue);
    return out;
}

// Rejects a cookie without the leading 'k' or the '/', a sort value hexDecode refuses, an empty or
// non-numeric id, a trailing dot and an empty id list; "k3./" fails because nothing follows the
// dot.
std::optional<PageKey> decodeCookie(std::string_view c) {
    if (c.size() < 2 || c[0] != 'k') return std::nullopt;
    c.remove_prefix(1);
    size_t slash = c.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    PageKey k;
    auto value = hexDecode(c.substr(slash + 1));
    if (!value) return std::nullopt;
    k.sortValue = std::move(*value);
    std::string_view ids = c.substr(0, slash);
    while (!ids.empty()) {
        size_t dot = ids.find('.');
        std::string_view n = ids.substr(0, dot);
        int64_t v = 0;
        auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
        if (n.empty() || ec != std::errc() || p != n.data() + n.size()) return std::nullopt;
        k.order.push_back(v);
        if (dot == std::string_view::npos) break;
        ids.remove_prefix(dot + 1);
        if (ids.empty()) return std::nullopt;
    }
    if (k.order.empty()) return std::nullopt;
    return k;
}

} // namespace embedded
