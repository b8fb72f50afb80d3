// Reading the authentication service's attribute tables.
#include <orvlib/orvUserAuthentication.h>

#include "platform/win/ascii.h"

bool orvUserAuthentication::findRowbyAttribute(AttributeTable const& table,
                                               std::string const& attribute,
                                               std::string const& value, AttributeRow& row,
                                               std::string& key) {
    // Matching ignores ASCII case and tests for a substring of the first value only; for example,
    // "ab" matches "xABy". The first matching row in table order wins.
    std::string wanted = AsciiLowerCopy(value);
    for (auto const& [rowKey, candidate] : table) {
        auto it = candidate.find(attribute);
        // Rows lacking the attribute, or holding no values for it, are skipped rather than failing
        // the search.
        if (it == candidate.end() || it->second.empty()) continue;
        if (AsciiLowerCopy(it->second.front()).find(wanted) != std::string::npos) {
            row = candidate;
            key = rowKey;
            return true;
        }
    }
    return false;
}

bool orvUserAuthentication::findRowbyObjectGUID(AttributeTable const& table,
                                                std::string const& guid, AttributeRow& row,
                                                std::string& key) {
    return findRowbyAttribute(table, "objectGUID", guid, row, key);
}

AttributeRow& orvUserAuthentication::getRow(std::string const& key, AttributeTable& table) {
    // An empty key picks the first row. Otherwise operator[] inserts an empty row for an unknown
    // key, so the table grows and reads from that row return -1.
    if (key.empty() && !table.empty()) return table.begin()->second;
    return table[key];
}

int orvUserAuthentication::getAttributeFromRow(AttributeRow const& row,
                                               std::string const& attribute, std::string& value,
                                               int index) {
    auto it = row.find(attribute);
    if (it == row.end() || index < 0 || size_t(index) >= it->second.size()) return -1;
    value = it->second[size_t(index)];
    // Returns the next index while more values remain, else -1. With three values, index 1 returns
    // 2 and index 2 returns -1. A missing attribute or an out-of-range index also returns -1 and
    // leaves value untouched.
    return size_t(index) + 1 < it->second.size() ? index + 1 : -1;
}

int orvUserAuthentication::getAttributeFromResults(AttributeTable& table, std::string const& key,
                                                   std::string const& attribute, std::string& value,
                                                   int index) {
    // value is cleared first, so a -1 result leaves it empty here.
    value.clear();
    return getAttributeFromRow(getRow(key, table), attribute, value, index);
}

int orvUserAuthentication::getAttributeFromResultsByDomain(AttributeTable& table,
                                                           std::string const& domain,
                                                           std::string const& attribute,
                                                           std::string& value, int index) {
    value.clear();
    AttributeRow row;
    std::string key;
    // The domain is matched as a substring of a row's first userPrincipalName.
    if (!findRowbyAttribute(table, "userPrincipalName", domain, row, key)) return -1;
    return getAttributeFromRow(row, attribute, value, index);
}

std::vector<std::string> orvUserAuthentication::split(std::string const& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        // Every separator yields a piece, so "a,,b" gives three pieces and an empty text gives one
        // empty piece. At npos, substr takes the rest of the text.
        pieces.push_back(text.substr(start, at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return pieces;
}
