#pragma once
// A product tree on a test's server, for the tests of building and of checking it: the root
// the controller has (or one made in the test's unit), facilities East<tag> and West<tag>
// below it, instances acme and zeta below those; and the helpers that look at it.
#include "fixture.h"

#include <orvlib/OrvString.h>
#include <orvlib/OrvTesk.h>

#include <set>
#include <string>
#include <vector>

namespace behaviour {

OrvString O(std::string const& s);
std::string S(OrvString const& s);
std::string Lower(std::string s);
std::string Upper(std::string s);

// The steps a repair runs again on an existing unit.
struct TreeSteps : OrvTesk {
    using OrvTesk::addTeskSGs;
};

std::string GroupDn(std::string const& unit, TESKAD_SG kind);
// The group's direct members, as upper-case DNs.
std::set<std::string> Members(std::string const& groupDn);
// The explicit entries of the unit's DACL whose trustee is the unit's Setup group.
unsigned SetupEntries(std::string const& unit);
// The process's directory identity is the account it binds as: the test controller's
// fixture binds as its administrator without naming it in the join record.
void NameTheBoundAccount(Server& server);
// The product roots of the domain. A controller shared with other test runs may hold more
// than one (each made under a test's own unit): that is reported (110), and they are listed.
std::vector<std::string> Roots(std::string const& domainDn);

class ProductTree : public OnServer {
protected:
    void SetUp() override;

    std::string m_root, m_eastName, m_westName, m_east, m_west, m_acme, m_zeta;
};

} // namespace behaviour
