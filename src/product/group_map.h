#pragma once
// The process-wide map from an upper-cased product group DN to its group code.
#include <orvlib/OrvString.h>

#include "platform/win/annotated_mutex.h"

#include <map>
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
    mutable Mutex m_lock; // callers may fill and read it from several threads
    std::map<std::u16string, int> m_codes GUARDED_BY(m_lock);
};

// The code of the domain's Domain Admins group: known, but none of the product's codes.
constexpr int kDomainAdminsCode = 8;

} // namespace product
