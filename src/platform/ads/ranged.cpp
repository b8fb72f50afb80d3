/*
 * Reads one directory entry with a base-scope search, then fetches the rest of any attribute the
 * server returned in ranges (names like member;range=0-1499). ParseRange splits such a name into a
 * base, a low bound and an optional high bound, where '*' means open-ended. CompleteRanges repeats
 * base searches for the next range until the server reports an open end or the caller's own upper
 * bound is reached, and appends the values to the first answer. ReadEntry ties these together, so
 * callers get whole value lists under the plain attribute name unless they asked for a range.
 */
#include "platform/ads/ranged.h"

#include "platform/ads/syntax.h"
#include "platform/win/ascii.h"

#include <charconv>

namespace ads {
namespace {

std::optional<unsigned> parseUnsigned(std::string const& s) {
    unsigned v = 0;
    // The whole string must be digits: empty text, a sign, trailing characters or a value beyond
    // unsigned are all rejected.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string rangeName(std::string const& base, unsigned low, std::optional<unsigned> high) {
    return base + ";range=" + std::to_string(low) + "-" +
           (high ? std::to_string(*high) : std::string("*"));
}

// The range the caller asked for on `base`, if any.
std::optional<RangeSpec> requested(std::vector<std::string> const& names, std::string const& base) {
    for (auto const& n : names) {
        auto r = ParseRange(n);
        // The first match wins, and base names are compared without case.
        if (r && AsciiIEquals(r->base, base)) return r;
    }
    return std::nullopt;
}

} // namespace

std::optional<RangeSpec> ParseRange(std::string const& name) {
    // The marker is found case-insensitively, but the base keeps the caller's spelling from the
    // original name.
    std::string lower = AsciiLowerCopy(name);
    size_t at = lower.find(";range=");
    if (at == std::string::npos) return std::nullopt;
    std::string bounds = lower.substr(at + 7);
    size_t dash = bounds.find('-');
    if (dash == std::string::npos) return std::nullopt;
    auto low = parseUnsigned(bounds.substr(0, dash));
    if (!low) return std::nullopt;
    RangeSpec r{name.substr(0, at), *low, std::nullopt};
    std::string hi = bounds.substr(dash + 1);
    if (hi != "*") {
        r.high = parseUnsigned(hi);
        // An inverted range such as 10-5 is rejected, and so is a non-numeric high end.
        if (!r.high || *r.high < *low) return std::nullopt;
    }
    return r;
}

dirsvc::Result CompleteRanges(Binding const& binding, std::vector<std::string> const& names,
                              dirsvc::Entry& entry) {
    for (auto& attr : entry.attributes) {
        auto got = ParseRange(attr.name);
        if (!got) continue;
        auto asked = requested(names, got->base);
        // When no range was requested there is no limit, and everything up to the server's open
        // end is fetched.
        std::optional<unsigned> limit = asked ? asked->high : std::nullopt;
        std::optional<unsigned> last = got->high;
        // last becomes nullopt once the server answers with '*', which ends the loop. For example,
        // 0-1499 leads to a request for 1500-*, and an answer of 1500-2999 repeats the loop from
        // 3000.
        while (last && (!limit || *last < *limit)) {
            dirsvc::SearchRequest req;
            req.base = entry.dn;
            req.scope = dirsvc::Scope::Base;
            req.filter = "(objectClass=*)";
            req.attributes = {rangeName(got->base, *last + 1, limit)};
            dirsvc::SearchResult res;
            dirsvc::Result r = binding.search(req, res);
            if (!r.ok()) return r;
            // The server said values follow; an answer without them means the object or
            // its values changed between reads, and the list read so far is not the whole.
            if (res.entries.empty())
                return dirsvc::Result::error(dirsvc::LdapNoSuchObject,
                                             "0000208D: the object went away while its '" +
                                                 got->base + "' values were read");
            dirsvc::Attribute const* more = nullptr;
            for (auto const& a : res.entries.front().attributes) {
                auto ra = ParseRange(a.name);
                if (ra && AsciiIEquals(ra->base, got->base)) more = &a;
            }
            auto moreRange = more ? ParseRange(more->name) : std::nullopt;
            // Requiring progress past last keeps the loop from asking for the same range forever.
            if (!moreRange || (moreRange->high && *moreRange->high <= *last))
                return dirsvc::Result::error(dirsvc::LdapOther,
                                             "the values of '" + got->base +
                                                 "' ended before their last range was read");
            attr.values.insert(attr.values.end(), more->values.begin(), more->values.end());
            last = moreRange->high;
        }
        // An attribute the caller did not ask a range for is renamed to its base, so lookups by
        // the plain name find it; a requested one reports the span actually gathered.
        attr.name = asked ? rangeName(got->base, got->low, last) : got->base;
    }
    return dirsvc::Result::success();
}

dirsvc::Result ReadEntry(Binding const& binding, std::string const& dn,
                         std::vector<std::string> const& names, std::optional<uint32_t> sdFlags,
                         std::optional<dirsvc::Entry>& out) {
    // out is cleared first so that every failure path leaves it empty.
    out.reset();
    dirsvc::SearchRequest req;
    req.base = dn;
    req.scope = dirsvc::Scope::Base;
    req.filter = "(objectClass=*)";
    req.attributes = names;
    req.sdFlags = sdFlags;
    dirsvc::SearchResult res;
    dirsvc::Result r = binding.search(req, res);
    if (!r.ok()) return r;
    if (res.entries.empty())
        return dirsvc::Result::error(dirsvc::LdapNoSuchObject, "0000208D: object not found");
    out = std::move(res.entries.front());
    // Range completion uses the same names, so for a caller asking for member;range=0-99 the
    // completion stops once bound 99 is reached.
    return CompleteRanges(binding, names, *out);
}

} // namespace ads
