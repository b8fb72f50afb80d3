/*
 * Serves descriptors captured from a domain controller to the security tests. The generated
 * include supplies tables of DN, hex descriptor and SDDL. load turns those into DcObject lists,
 * which are built once, on first use. Lookups by DN prefix return the first match. When nothing
 * matches or the descriptor fails to parse, they add a test failure and return an empty object or
 * descriptor, so the calling test goes on.
 */
#include "dc_fixtures.h"

#include "helpers.h"

#include <gtest/gtest.h>

namespace sectest {

namespace {

namespace captured {
#include "dc_fixtures.inc"
} // namespace captured

// Each captured hex string is decoded into the object's descriptor bytes; the DN and SDDL are
// copied as given.
template <class Fixtures> std::vector<DcObject> load(Fixtures const& fixtures) {
    std::vector<DcObject> out;
    for (auto const& f : fixtures)
        out.push_back({f.dn, unhex(f.hex), f.sddl});
    return out;
}

} // namespace

std::vector<DcObject> const& DcObjects() {
    // A function-local static, built on the first call and shared afterwards.
    static std::vector<DcObject> const objects = load(captured::kDcDescriptors);
    return objects;
}

std::vector<DcObject> const& DcObjectsAfterWrite() {
    static std::vector<DcObject> const objects = load(captured::kDcStep2);
    return objects;
}

// The first object in list order whose DN begins with the prefix wins. Test prefixes end in a
// comma, so "OU=Child," does not match a longer name such as "OU=Children".
DcObject const& DcObjectNamed(std::string_view dnPrefix, std::vector<DcObject> const& from) {
    for (auto const& o : from)
        if (o.dn.starts_with(dnPrefix)) return o;
    ADD_FAILURE() << "no fixture " << dnPrefix;
    // A static empty object, so the reference returned outlives the call.
    static DcObject const none{};
    return none;
}

sec::SecurityDescriptor DcDescriptor(std::string_view dnPrefix, std::vector<DcObject> const& from) {
    auto sd = sec::SecurityDescriptor::parse(DcObjectNamed(dnPrefix, from).descriptor);
    if (!sd) {
        ADD_FAILURE() << "the fixture of " << dnPrefix << " does not parse";
        return {};
    }
    return *sd;
}

// Looks up a class default by exact class name and parses its SDDL with the domain context.
sec::SecurityDescriptor DcDefault(std::string_view cls) {
    for (auto const& d : captured::kDcDefaultSds)
        if (cls == d.cls) {
            if (auto sd = sec::FromSddl(std::string_view(d.sddl), DcContext())) return *sd;
            ADD_FAILURE() << "the default of " << cls << " does not parse";
            return {};
        }
    ADD_FAILURE() << "no default for " << cls;
    return {};
}

sec::Sid DcDomainSid() {
    return sid(captured::kDcDomainSid);
}

// The captured domain's SID and the name CORP; the remaining fields are left empty.
sec::DomainContext DcContext() {
    return {DcDomainSid(), u"CORP", std::nullopt, u""};
}

} // namespace sectest
