#pragma once
// What a Samba AD domain controller stored (dc_fixtures.inc, written by
// capture_dc_fixtures.sh), for the tests that compare with what a real controller computed.
#include "platform/security/security.h"

#include <string_view>
#include <vector>

namespace sectest {

// An object as the controller stored it.
struct DcObject {
    std::string_view dn;
    std::vector<BYTE> descriptor; // its nTSecurityDescriptor as read
    std::string_view sddl;        // the controller's own SDDL of it
};

// The objects as first created, and those stored after the explicit DACL write on OU=Grand.
std::vector<DcObject> const& DcObjects();
std::vector<DcObject> const& DcObjectsAfterWrite();

// The first object in `from` whose DN starts with `dnPrefix` ("OU=Child,"); a test failure and
// an empty object when there is none.
DcObject const& DcObjectNamed(std::string_view dnPrefix,
                              std::vector<DcObject> const& from = DcObjects());
// That object's descriptor, parsed.
sec::SecurityDescriptor DcDescriptor(std::string_view dnPrefix,
                                     std::vector<DcObject> const& from = DcObjects());
// The schema's default descriptor of a class ("organizationalUnit") on the controller.
sec::SecurityDescriptor DcDefault(std::string_view cls);

sec::Sid DcDomainSid();
// The controller's domain, so domain SIDs print as DA, DU, ...
sec::DomainContext DcContext();

} // namespace sectest
