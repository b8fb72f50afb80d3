#include "product_tree.h"

#include "support/status_checks.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvSec.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvSysInfo.h>

#include <cctype>

namespace behaviour {
namespace {

// A unit whose Config and Setup groups are both there (another run may be half way).
bool Whole(std::string const& unit) {
    for (TESKAD_SG kind : {SG_CONFIG, SG_SETUP}) {
        TESKAD_TYPE type = TESKAD_TYPE_NONE;
        OrvMan::objectType(O(GroupDn(unit, kind)), type);
        if (type != TESKAD_TYPE_GROUP_DOMAINLOCAL) return false;
    }
    return true;
}

} // namespace

OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}
std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}

std::string GroupDn(std::string const& unit, TESKAD_SG kind) {
    OrvString dn;
    EXPECT_TRUE(OrvTesk::formSecurityGroupDN(O(unit), kind, dn).isOK()) << unit;
    return S(dn);
}

// The group's direct members, as upper-case DNs.
std::set<std::string> Members(std::string const& groupDn) {
    OrvRecordA out;
    EXPECT_TRUE(OrvMan::getSGMembers(O(groupDn), TESKAD_TYPE_ANY, out).isOK()) << groupDn;
    std::set<std::string> dns;
    for (unsigned i = 0; i < out.entries(); ++i) {
        OrvString dn = out.index(i).getValueString();
        dn.toUpper();
        dns.insert(S(dn));
    }
    return dns;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s) {
    OrvString o = O(s);
    o.toUpper();
    return S(o);
}

// The explicit entries of the unit's DACL whose trustee is the unit's Setup group.
unsigned SetupEntries(std::string const& unit) {
    OrvString account;
    EXPECT_TRUE(OrvMan::getSam(O(GroupDn(unit, SG_SETUP)), account).isOK());
    OrvString trustee = OrvMan::convertDnNetBios(O(unit)) + OrvString(u"\\") + account;
    OrvSec sec;
    EXPECT_TRUE(sec.load(O(unit)).isOK()) << unit;
    unsigned count = 0;
    if (sec.dacl)
        for (OrvSecAce const& ace : sec.dacl->aces)
            if (ace.trustee.icompare(trustee) && !(ace.aceFlags & 0x10)) ++count;
    return count;
}

// The process's directory identity is the account it binds as: the test controller's
// fixture binds as its administrator without naming it in the join record.
void NameTheBoundAccount(Server& server) {
    if (!server.join.runAsAccount.empty()) return;
    server.join.runAsAccount = Narrow(server.admin);
    ads::SetJoinRecord(server.join);
    OrvSysInfo::reloadInfo();
}

// The product roots of the domain. A controller shared with other test runs may hold more
// than one (each made under a test's own unit): that is reported (110), and they are listed.
std::vector<std::string> Roots(std::string const& domainDn) {
    OrvRecordA roots;
    OrvStatus status = OrvTesk::queryTeskOU(O(domainDn), roots);
    if (status.isError()) {
        EXPECT_TRUE(HasCode(status, ORV_ERR_ROOT_OU_NOT_UNIQUE)) << Records(status);
    }
    std::vector<std::string> out;
    for (unsigned i = 0; i < roots.entries(); ++i)
        out.push_back(S(roots.index(i).getValueString()));
    return out;
}

void ProductTree::SetUp() {
    OnServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    NameTheBoundAccount(m_server);
    // One root per domain: a controller that has one already lends it to this test.
    for (std::string const& root : Roots(m_server.baseDn))
        if (Whole(root)) {
            m_root = root;
            break;
        }
    if (m_root.empty()) {
        // Units named as the root that other runs left without groups refuse a new root
        // (113); the unit and its groups are made as the root's building makes them.
        m_root = "OU=Velcor_Tesk," + m_unit;
        OrvStatus made = OrvTesk::addTeskOU(O(m_unit), O(""));
        if (HasCode(made, ORV_ERR_ROOT_OU_EXISTS)) {
            made = OrvMan::addOU(O(m_unit), O("Velcor_Tesk"), O("Velcor TESK Root"));
            if (made.isOK()) made = TreeSteps::addTeskSGs(O(m_root));
        }
        ASSERT_TRUE(made.isOK()) << Records(made);
    }
    // Account names are unique per domain, and the controller outlives the test.
    m_eastName = "East" + m_tag;
    m_westName = "West" + m_tag;
    m_east = "OU=" + m_eastName + "," + m_root;
    m_west = "OU=" + m_westName + "," + m_root;
    m_acme = "OU=acme," + m_east;
    m_zeta = "OU=zeta," + m_west;
    for (auto [parent, name] : {std::pair{&m_root, &m_eastName}, {&m_root, &m_westName}}) {
        OrvStatus made = OrvTesk::addTeskOU(O(*parent), O(*name));
        ASSERT_TRUE(made.isOK()) << *name;
    }
    ASSERT_TRUE(OrvTesk::addTeskOU(O(m_east), O("acme")).isOK());
    ASSERT_TRUE(OrvTesk::addTeskOU(O(m_west), O("zeta")).isOK());
}

} // namespace behaviour
