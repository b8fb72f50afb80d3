#pragma once
// The process-wide map from an upper-cased product group DN to its group code.
#include <orvlib/OrvString.h>

#include <map>
#include <mutex>
#include <string>

namespace product {

class GroupMap {
public:
    static GroupMap& instance();
    // An entry already in the map keeps its code.
    void enter(OrvString const& groupDn, int code);
    int find(OrvString const& groupDn) const;
    void clear();

private:
    mutable std::mutex m_lock; // callers may fill and read it from several threads
    std::map<std::u16string, int> m_codes;
};

// The code of the domain's Domain Admins group: known, but none of the product's codes.
constexpr int kDomainAdminsCode = 8;

} // namespace product
