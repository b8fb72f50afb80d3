/*
 * Decides whether a DN belongs to a domain by parsing both DNs and comparing their trailing DC=
 * labels in lower case. It then uses that test to pick a row from a search table by the row's
 * distinguishedName value. Rows are checked in the table's own iteration order, and the first
 * match wins.
 */
#include "auth/rows_in_domain.h"

#include "platform/dirsvc/dn.h"
#include "platform/win/ascii.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The trailing DC= values of a DN, lower case, leaf first; nullopt when it does not parse.
std::optional<std::vector<std::string>> DomainLabels(std::string const& dn) {
    auto rdns = dirsvc::parseDn(dn);
    if (!rdns) return std::nullopt;
    std::vector<std::string> labels;
    // The walk stops at the first non-DC component from the end, so "DC=x,CN=y,DC=a,DC=b" yields
    // [a, b].
    for (auto it = rdns->rbegin(); it != rdns->rend() && AsciiLowerCopy(it->type) == "dc"; ++it)
        labels.push_back(AsciiLowerCopy(it->value));
    std::reverse(labels.begin(), labels.end());
    return labels;
}

} // namespace

bool DnLiesInDomain(std::string const& dn, std::string const& domainDn) {
    auto domain = DomainLabels(domainDn);
    auto labels = DomainLabels(dn);
    // An empty label list for domainDn matches nothing, so a domain DN without DC= components
    // never matches.
    return domain && labels && !domain->empty() && *labels == *domain;
}

bool FindRowInDomain(AttributeTable const& table, std::string const& domainDn, AttributeRow& row,
                     std::string& key) {
    for (auto const& [rowKey, candidate] : table) {
        auto it = candidate.find("distinguishedName");
        if (it == candidate.end() || it->second.empty()) continue;
        if (DnLiesInDomain(it->second.front(), domainDn)) {
            row = candidate;
            key = rowKey;
            return true;
        }
    }
    return false;
}
