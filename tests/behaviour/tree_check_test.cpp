// Checking and repairing the product tree on every server: each kind of damage is found
// without changing anything, repaired with the fix flag, and a second check finds nothing.
#include "product_tree.h"
#include "support/status_checks.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvSec.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvTesk.h>

#include <functional>
#include <string>
#include <vector>

namespace behaviour {
namespace {

// Used below as the object type written into an instance's seventh built entry, in place of the
// type it was built with.
std::string const kGroupGuid = "{bf967a9c-0de6-11d0-a285-00aa003049e2}";

// Everything a check could change: each group's type and members, each unit's Setup entries.
std::string Snapshot(std::vector<std::string> const& units) {
    // Builds one text line per group, with its dn, type and members, and one line per unit listing
    // its DACL entries as trustee/mask/object type. Entries whose flags carry 0x10 are left out.
    // Comparing two snapshots shows whether a plain check changed anything.
    std::string out;
    for (std::string const& unit : units)
        for (TESKAD_SG kind : {SG_CONFIG, SG_SETUP, SG_SERVICE}) {
            std::string dn = GroupDn(unit, kind);
            TESKAD_TYPE type = TESKAD_TYPE_NONE;
            OrvMan::objectType(O(dn), type);
            out += dn + " " + std::to_string(type) + ":";
            // Members are read only for a group that exists, so a deleted group shows as its dn
            // with the none type and no members.
            if (type != TESKAD_TYPE_NONE)
                for (std::string const& m : Members(dn))
                    out += " " + m;
            out += "\n";
        }
    for (std::string const& unit : units) {
        OrvSec sec;
        sec.load(O(unit));
        out += unit + " entries:";
        if (sec.dacl)
            for (OrvSecAce const& ace : sec.dacl->aces)
                if (!(ace.aceFlags & 0x10))
                    out += " " + S(ace.trustee) + "/" + std::to_string(ace.accessMask) + "/" +
                           Lower(S(ace.objectTypeGuid));
        out += "\n";
    }
    return out;
}

// Gives the trustee in the form the Setup entries name it: the unit's NetBIOS domain, a backslash,
// then the account name of the unit's Setup group. A failed lookup is recorded as a test failure,
// but a name is still returned.
std::string Trustee(std::string const& unit) {
    OrvString account;
    EXPECT_TRUE(OrvMan::getSam(O(GroupDn(unit, SG_SETUP)), account).isOK());
    return S(OrvMan::convertDnNetBios(O(unit)) + OrvString(u"\\") + account);
}

// Replaces the unit's Setup entries with the expected ones changed by `edit`.
OrvStatus RewriteEntries(std::string const& unit, std::function<void(OrvSecAceA&)> const& edit) {
    // Generates the Setup entries the tree expects for this trustee and lets `edit` alter them. It
    // then deletes every DACL entry of the trustee on the unit, loads the unit again and adds the
    // edited set. Each step runs only if the one before it succeeded, and the first error is
    // returned.
    std::string trustee = Trustee(unit);
    OrvSecAceA aces(10);
    OrvStatus status = OrvTesk::genTeskSecACEs(SG_SETUP, O(trustee), aces);
    if (status.isError()) return status;
    edit(aces);
    OrvSec sec;
    status = sec.load(O(unit));
    if (status.isOK()) status = sec.deleteDaclAce(O(trustee));
    if (status.isError()) return status;
    OrvSec again;
    status = again.load(O(unit));
    if (status.isOK()) status = again.addDaclAce(aces);
    return status;
}

class TreeCheck : public ProductTree {
protected:
    // The facilities and their instances, as a caller checks its own part of a shared tree:
    // each facility itself, then what lies below it.
    OrvStatus Check(bool fix, OrvStatus& fixReport) {
        // Statuses are summed with +=, so the result holds the records of all four calls. Every
        // call writes its fix records into the same `fixReport`.
        OrvStatus status;
        // Each facility is checked itself; what lies below it is left to checkAllTesk.
        for (std::string const* facility : {&m_east, &m_west}) {
            status += OrvTesk::checkTeskOU(O(*facility), fixReport, fix);
            status += OrvTesk::checkAllTesk(O(*facility), fixReport, fix);
        }
        return status;
    }
    // The four units that Snapshot compares: both facilities and both instances.
    std::vector<std::string> Units() const { return {m_east, m_acme, m_west, m_zeta}; }
};

// The cases run in order on one shared tree. Each case starts from the tree the previous repair
// left, and the second check at the end of each case asserts that this tree is clean again.
TEST_P(TreeCheck, EachDamageFoundThenRepairedThenGone) {
    {
        OrvStatus fixes;
        OrvStatus clean = Check(false, fixes);
        // An empty baseline means every record found later comes from that case's damage.
        ASSERT_EQ(clean.entries(), 0u) << "a freshly built tree\n" << Records(clean);
    }
    std::string const eastSetup = GroupDn(m_east, SG_SETUP);
    std::string const eastConfig = GroupDn(m_east, SG_CONFIG);
    std::string const acmeConfig = GroupDn(m_acme, SG_CONFIG);
    std::string const acmeService = GroupDn(m_acme, SG_SERVICE);
    // nested(m) yields the key of a nesting fix record, `Fix: Should have SG member "m" in: `. The
    // record's value is the dn of the group that must hold m.
    std::string const nesting = "Should have SG member \"";
    auto nested = [&](std::string const& member) { return nesting + member + "\" in: "; };

    struct Fix {
        std::string text, dn;
    };
    struct Case {
        char const* what;
        std::function<OrvStatus()> damage;
        std::vector<long> codes;
        std::vector<Fix> fixes;
    };
    // The value of eastSetup's leading CN=: the text after its first three characters, up to the
    // first comma. For "CN=abc,OU=d" this gives "abc". The group is remade under the same name.
    std::string const setupName = eastSetup.substr(3, eastSetup.find(',') - 3);
    // Each case names its damage, the codes a plain check must report, and the fix records a
    // repair must leave behind, each as an exact key and dn.
    Case const cases[] = {
        {"a facility's Setup group deleted",
         [&] { return OrvMan::deleteObject(O(eastSetup)); },
         {ORV_ERR_SG_TYPE_WRONG, ORV_ERR_SG_NESTING_MISSING},
         {{"Fix: Security Group", eastSetup},
          {"Fix: " + nested(eastSetup), eastConfig},
          {"Fix: " + nested(eastSetup), GroupDn(m_acme, SG_SETUP)}}},
        {"an instance's Service group deleted",
         [&] { return OrvMan::deleteObject(O(acmeService)); },
         {ORV_ERR_SG_TYPE_WRONG},
         {{"Fix: Security Group", acmeService}}},
        {"a facility's Setup group made again as a global group",
         [&] {
             // Deletes the group, then remakes it as a global group in the same place and under
             // the same name, so the check finds a group there with the wrong type.
             OrvStatus st = OrvMan::deleteObject(O(eastSetup));
             if (st.isOK())
                 st =
                     OrvMan::addSG(O(m_east), O(setupName), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL);
             return st;
         },
         {ORV_ERR_SG_TYPE_WRONG, ORV_ERR_SG_NESTING_MISSING, ORV_ERR_ACES_MISSING},
         {{"Fix: Security Group", eastSetup},
          // Made domain local, it is nested and given its entries as a new one is.
          {"Fix: " + nested(eastSetup), eastConfig},
          {"Fix: " + nested(eastSetup), GroupDn(m_acme, SG_SETUP)}}},
        {"an instance's Config group made a distribution group",
         [&] {
             // Writes groupType 4 through ADSI. st.isError(hr) puts a failing HRESULT into the
             // status, so this damage reports failure the same way the others do.
             OrvStatus st;
             ComPtr<IADs> group;
             HRESULT hr = ADsGetObject(Path(acmeConfig).c_str(), group);
             if (hr >= 0) hr = group->Put(u"groupType", VARIANT(std::int32_t{4}));
             if (hr >= 0) hr = group->SetInfo();
             st.isError(hr);
             return st;
         },
         {ORV_ERR_SG_TYPE_WRONG},
         {{"Fix: Security Group", acmeConfig}}},
        {"a facility's Setup group out of its Config group",
         [&] { return OrvMan::removeSGMember(O(eastConfig), O(eastSetup)); },
         {ORV_ERR_SG_NESTING_MISSING},
         {{"Fix: " + nested(eastSetup), eastConfig}}},
        {"the facility's Config group out of the instance's",
         [&] { return OrvMan::removeSGMember(O(acmeConfig), O(eastConfig)); },
         {ORV_ERR_SG_NESTING_MISSING},
         {{"Fix: " + nested(eastConfig), acmeConfig}}},
        {"an instance's Setup entries removed by hand",
         [&] {
             OrvSec sec;
             OrvStatus st = sec.load(O(m_acme));
             // A load failure is returned as it is. Otherwise every entry naming acme's Setup
             // trustee is deleted.
             return st.isOK() ? sec.deleteDaclAce(O(Trustee(m_acme))) : st;
         },
         {ORV_ERR_ACES_MISSING},
         {{"Fix: Added ACEs for trustee:", m_acme}}},
        {"one entry of a facility with another mask",
         [&] {
             return RewriteEntries(m_west, [](OrvSecAceA& aces) {
                 // The sixth generated entry, if there is one, gets mask 0x30; all other entries
                 // stay as built.
                 if (OrvSecAce* sixth = aces(5)) sixth->accessMask = 0x30;
             });
         },
         {ORV_ERR_ACES_MISSING},
         {{"Fix: Replaced ACEs for trustee:", m_west}}},
        {"one entry of an instance with another object type",
         [&] {
             return RewriteEntries(m_zeta, [&](OrvSecAceA& aces) {
                 if (OrvSecAce* seventh = aces(6)) seventh->setObjectTypeGuid(O(kGroupGuid));
             });
         },
         {ORV_ERR_ACES_MISSING},
         // In another entry's place no more: the built one missing, the other one extra.
         {{"Fix: Added ACEs for trustee:", m_zeta}, {"Fix: Removed ACEs for trustee:", m_zeta}}},
        {"one entry of an instance missing",
         [&] {
             return RewriteEntries(m_acme, [](OrvSecAceA& aces) {
                 // The third entry is copied out and then removed by value, leaving the other
                 // built entries in place.
                 OrvSecAce third = aces.index(2);
                 aces.remove(third);
             });
         },
         {ORV_ERR_ACES_MISSING},
         {{"Fix: Added ACEs for trustee:", m_acme}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OrvStatus damaged = c.damage();
        // A damage step that failed would leave nothing for the check to find, so the case stops
        // here.
        ASSERT_TRUE(damaged.isOK()) << Records(damaged);

        // Taken before the plain check, so any change that check makes shows up in the comparison.
        std::string const before = Snapshot(Units());
        OrvStatus fixes;
        OrvStatus found = Check(false, fixes);
        EXPECT_TRUE(found.isError());
        for (long code : c.codes)
            EXPECT_TRUE(HasCode(found, code)) << code << "\n" << Records(found);
        // Without the fix flag, the check must write no records into `fixes`.
        EXPECT_EQ(fixes.entries(), 0u);
        EXPECT_EQ(Snapshot(Units()), before) << "a check without fix changed the tree";

        // Reuses `fixes`, which the line above proved empty, so every record in it comes from this
        // repair.
        OrvStatus repaired = Check(true, fixes);
        EXPECT_FALSE(repaired.isError()) << Records(repaired);
        EXPECT_FALSE(fixes.isError());
        for (Fix const& want : c.fixes) {
            bool seen = false;
            for (unsigned i = 0; i < fixes.entries(); ++i) {
                OrvRecord const& r = fixes.index(i);
                // A wanted fix counts only with code 0 and an exact match on both key and value.
                if (r.getCode() == 0 && S(r.getKeyString()) == want.text &&
                    S(r.getValueString()) == want.dn)
                    seen = true;
            }
            EXPECT_TRUE(seen) << want.text << " " << want.dn << "\n" << Records(fixes);
        }

        OrvStatus again;
        // Both follow-up checks share `again`. The plain check must report nothing, and a fix pass
        // on the repaired tree must report nothing and fix nothing.
        OrvStatus second = Check(false, again);
        EXPECT_EQ(second.entries(), 0u) << "second check\n" << Records(second);
        OrvStatus secondFix = Check(true, again);
        EXPECT_EQ(secondFix.entries() + again.entries(), 0u)
            << Records(secondFix) << Records(again);
    }
}

// A unit goes with everything below it; what is no unit of the tree stays.
TEST_P(TreeCheck, DeletingAUnitTakesItsSubtree) {
    // Read before the delete; this Service group lies below zeta, which lies below West.
    std::string const zetaService = GroupDn(m_zeta, SG_SERVICE);
    // Both the test's own unit and the domain root are refused with this code; the next lines show
    // the test's unit is still an OU afterwards.
    EXPECT_TRUE(HasCode(OrvTesk::deleteTeskOU(O(m_unit)), ORV_ERR_DELETE_NON_TESK_OU));
    EXPECT_TRUE(HasCode(OrvTesk::deleteTeskOU(O(m_server.baseDn)), ORV_ERR_DELETE_NON_TESK_OU));
    TESKAD_TYPE type = TESKAD_TYPE_NONE;
    OrvMan::objectType(O(m_unit), type);
    EXPECT_EQ(type, TESKAD_TYPE_OU);

    OrvStatus deleted = OrvTesk::deleteTeskOU(O(m_west));
    ASSERT_TRUE(deleted.isOK()) << Records(deleted);
    // Deleting West removes West, the instance below it and that instance's Service group.
    for (std::string const& gone : {m_west, m_zeta, zetaService}) {
        OrvMan::objectType(O(gone), type);
        EXPECT_EQ(type, TESKAD_TYPE_NONE) << gone;
    }
    OrvMan::objectType(O(m_east), type);
    EXPECT_EQ(type, TESKAD_TYPE_OU);
    // The rest of the tree still checks clean.
    OrvStatus fixes;
    // East alone is checked, since West and everything below it are gone.
    OrvStatus rest = OrvTesk::checkTeskOU(O(m_east), fixes, false);
    rest += OrvTesk::checkAllTesk(O(m_east), fixes, false);
    EXPECT_EQ(rest.entries(), 0u) << Records(rest);
}

// Each test runs once against "embedded" and once against "samba", and each run is named by its
// parameter.
INSTANTIATE_TEST_SUITE_P(Servers, TreeCheck, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
