/*
 * Answers questions about the embedded directory's model: it reads an object attribute as an
 * integer, tests objectClass membership, finds a domain's index by DNS name, NetBIOS name or SID,
 * and builds a forest's DN from its root DNS name. The domain lookups scan the vector in order and
 * return the first match, or -1.
 */
#include "platform/embedded/model.h"

#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/win/ascii.h"

#include <charconv>

namespace embedded {

int64_t Object::integer(std::string_view name, int64_t fallback) const {
    std::string const* v = first(name);
    if (!v) return fallback;
    int64_t out = fallback;
    // from_chars leaves out untouched on non-numeric or out-of-range text, so the fallback
    // survives; "12x" still yields 12.
    std::from_chars(v->data(), v->data() + v->size(), out);
    return out;
}

bool Object::isA(std::string_view className) const {
    for (auto const& c : attrs.get("objectClass"))
        if (AsciiIEquals(c, className)) return true;
    return false;
}

int World::domainByDns(std::string_view dns) const {
    for (size_t i = 0; i < domains.size(); ++i)
        if (AsciiIEquals(domains[i].dns, dns)) return int(i);
    return -1;
}

int World::domainByNetbios(std::string_view netbios) const {
    for (size_t i = 0; i < domains.size(); ++i)
        if (AsciiIEquals(domains[i].netbios, netbios)) return int(i);
    return -1;
}

int World::domainBySid(std::string_view sid) const {
    for (size_t i = 0; i < domains.size(); ++i)
        if (domains[i].sid == sid) return int(i);
    return -1;
}

std::string World::forestDn(int forest) const {
    return dirsvc::dnsToDn(forests[size_t(forest)].rootDns);
}

} // namespace embedded
