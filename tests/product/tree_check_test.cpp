// Finding, reporting and deleting the product tree, and deleting a user's profile, on a small
// embedded world. (The check-and-repair cycle runs on every server in the behavioural suite.)
#include "platform/ads/adsi.h"
#include "platform/ads/userenv.h"
#include "platform/dirsvc/faults.h"
#include "platform/win/clock.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/small_world.h"
#include "support/status_checks.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvRecord.h>
#include <orvlib/OrvSec.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvTesk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kCorp[] = "DC=corp,DC=example,DC=test";
constexpr char kTesk[] = "OU=Tesk,DC=corp,DC=example,DC=test";
// Build places the root inside the Tesk container rather than directly under the domain, so the
// root-finding code must look more than one level below kCorp.
constexpr char kRoot[] = "OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kEast[] = "OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kAcme[] = "OU=acme,OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
// An ordinary unit of the world with no root below it.
constexpr char kPlain[] = "OU=East,OU=Tesk,DC=corp,DC=example,DC=test";

// The conversion to std::string gives gtest readable values to compare and print.
std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}

bool Exists(std::string const& dn) {
    TESKAD_TYPE type = TESKAD_TYPE_NONE;
    // The returned status is ignored, so a failed lookup also reads as absent.
    OrvMan::objectType(OrvString(dn.c_str()), type);
    return type != TESKAD_TYPE_NONE;
}

// Collects each record's value, which holds the unit DNs that the queries return.
std::vector<std::string> Values(OrvRecordA const& records) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < records.entries(); ++i)
        out.push_back(S(records.index(i).getValueString()));
    return out;
}

// The protected report helper, as a report's step calls it.
struct ReportSteps : OrvTesk {
    using OrvTesk::checkReportStatus;
};

class TeskCheck : public SmallWorldTest {
protected:
    // Adds the root (with an empty name, which the tests expect to land at kRoot), then East, then
    // acme, each under the unit made before it. The order matters because a parent must exist
    // before its child.
    void Build() {
        for (auto [parent, name] : {std::pair{kTesk, ""}, {kRoot, "East"}, {kEast, "acme"}}) {
            OrvStatus made = OrvTesk::addTeskOU(parent, name);
            ASSERT_TRUE(made.isOK()) << parent << " " << name << "\n" << Records(made);
        }
    }
};

TEST_F(TeskCheck, UnitsFoundOneLevelDownAndOnlyWithTheirNames) {
    OrvRecordA units;
    // Before Build runs, the domain holds no root, and an empty result is still OK.
    OrvStatus none = OrvTesk::queryTeskOU(kCorp, units);
    EXPECT_TRUE(none.isOK()) << Records(none);
    EXPECT_EQ(units.entries(), 0u);

    ASSERT_NO_FATAL_FAILURE(Build());
    // Units a facility or an instance may not be named as are not listed.
    std::string const longName(33, 'f');
    // Units added with plain addOU skip the product's name rules: a 33-character facility, LOCAL
    // and a six-letter instance. The queries below must leave them out.
    for (auto [parent, name] :
         {std::pair{kRoot, longName.c_str()}, {kEast, "LOCAL"}, {kEast, "abcdef"}})
        ASSERT_TRUE(OrvMan::addOU(parent, name, "").isOK()) << parent << " " << name;
    EXPECT_TRUE(OrvTesk::queryTeskOU(kRoot, units).isOK());
    EXPECT_EQ(Values(units), std::vector<std::string>{kEast});
    EXPECT_TRUE(OrvTesk::queryTeskOU(kEast, units).isOK());
    EXPECT_EQ(Values(units), std::vector<std::string>{kAcme});
    EXPECT_TRUE(OrvTesk::queryTeskOU(kAcme, units).isOK());
    EXPECT_EQ(units.entries(), 0u);

    // A root in the child domain is the child's, not the parent's.
    {
        // The credentials change only inside this scope, so the second root is made in the child
        // domain and the parent's query that follows runs as before.
        OrvCredentialScope emea(s_GroupChangesTlsIndex, OrvString(u"EMEA\\Administrator"),
                                OrvString(u"Emea-Admin-1"));
        ASSERT_TRUE(OrvMan::addOU("DC=emea,DC=corp,DC=example,DC=test", "Velcor_Tesk", "").isOK());
    }
    EXPECT_TRUE(OrvTesk::queryTeskOU(kCorp, units).isOK());
    EXPECT_EQ(Values(units), std::vector<std::string>{kRoot});

    // A second root in the same domain: both listed, and reported.
    ASSERT_TRUE(OrvMan::addOU(kCorp, "Velcor_Tesk", "").isOK());
    // Two roots in one domain are flagged as not unique but are still both listed.
    OrvStatus two = OrvTesk::queryTeskOU(kCorp, units);
    EXPECT_TRUE(HasCode(two, ORV_ERR_ROOT_OU_NOT_UNIQUE));
    EXPECT_EQ(units.entries(), 2u);
    OrvRecordA lines;
    // The outline refuses the ambiguous domain and writes no lines.
    OrvStatus report = OrvTesk::reportTesk(kCorp, lines);
    EXPECT_TRUE(HasCode(report, ORV_ERR_REPORT_ROOT_NOT_FOUND));
    EXPECT_EQ(lines.entries(), 0u);
}

TEST_F(TeskCheck, WrongTargetsAreRefusedAndChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(Build());
    // A single fixes status is shared by every case and must stay empty at the end.
    OrvStatus fixes;
    OrvRecordA records;
    OrvRecord service;
    struct Case {
        char const* what;
        std::function<OrvStatus()> call;
        long code;
        // The refused target is expected as the value of the status's last record.
        std::string detail;
    } const cases[] = {
        {"check a domain", [&] { return OrvTesk::checkTeskOU(kCorp, fixes, true); },
         ORV_ERR_CHECK_ROOT_MISSING, kCorp},
        {"check the groups of a container",
         [&] { return OrvTesk::checkTeskGroups(kTesk, fixes, true); }, ORV_ERR_CHECK_ROOT_MISSING,
         kTesk},
        {"groups of a domain", [&] { return OrvTesk::queryTeskGroups(kCorp, records); },
         ORV_ERR_TESK_OU_GROUP_NOT_FOUND, kCorp},
        {"service group of a facility",
         [&] { return OrvTesk::queryTeskServiceGroup(kEast, service); },
         ORV_ERR_SERVICE_GROUP_TARGET, kEast},
        {"delete a domain", [&] { return OrvTesk::deleteTeskOU(kCorp); },
         ORV_ERR_DELETE_NON_TESK_OU, kCorp},
        {"delete the container of the root", [&] { return OrvTesk::deleteTeskOU(kTesk); },
         ORV_ERR_DELETE_NON_TESK_OU, kTesk},
        {"outline with no root below", [&] { return OrvTesk::reportTesk(kPlain, records); },
         ORV_ERR_REPORT_ROOT_NOT_FOUND, kPlain},
        {"units with no root below", [&] { return OrvTesk::reportTeskOU(kPlain, records); },
         ORV_ERR_REPORT_OU_ROOT_NOT_FOUND, kPlain},
        // A facility's one instance is no root.
        {"outline from a facility", [&] { return OrvTesk::reportTesk(kEast, records); },
         ORV_ERR_REPORT_ROOT_NOT_FOUND, kEast},
        {"units from a facility", [&] { return OrvTesk::reportTeskOU(kEast, records); },
         ORV_ERR_REPORT_OU_ROOT_NOT_FOUND, kEast},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OrvStatus status = c.call();
        ASSERT_TRUE(HasCode(status, c.code)) << Records(status);
        EXPECT_EQ(S(status.index(status.entries() - 1).getValueString()), c.detail);
    }
    // Both checks were called with true, yet neither may record a fix.
    EXPECT_EQ(fixes.entries(), 0u);
    for (char const* kept : {kTesk, kRoot, kEast, kAcme})
        EXPECT_TRUE(Exists(kept)) << kept;
    // The texts as callers match them.
    OrvStatus service152 = OrvTesk::queryTeskServiceGroup(kEast, service);
    // The text is compared character for character, including its double space.
    EXPECT_EQ(S(service152.index(0).getKeyString()),
              "Cannot return service group information.  Target is not an TESK Instance level "
              "organizational unit.");
    // At instance level, the key is the Service group's name and the value is its DN.
    ASSERT_TRUE(OrvTesk::queryTeskServiceGroup(kAcme, service).isOK());
    EXPECT_EQ(S(service.getKeyString()), "East_acme_Service");
    EXPECT_EQ(S(service.getValueString()), "CN=East_acme_Service," + std::string(kAcme));
}

TEST_F(TeskCheck, OutlineAndUnitsOfTheTree) {
    ASSERT_NO_FATAL_FAILURE(Build());
    OrvRecordA groups;
    ASSERT_TRUE(OrvTesk::queryTeskGroups(kAcme, groups).isOK());
    // Build gives the instance three groups, so only two listed means the Service group is left
    // out.
    ASSERT_EQ(groups.entries(), 2u) << "the Service group is not listed";

    OrvRecordA lines;
    ASSERT_TRUE(OrvTesk::reportTesk(kTesk, lines).isOK());
    std::vector<std::string> got;
    for (unsigned i = 0; i < lines.entries(); ++i) {
        OrvRecord const& r = lines.index(i);
        got.push_back(std::to_string(r.getCode()) + " " + S(r.getMsgString()) + "|" +
                      S(r.getKeyString()) + "|" + S(r.getValueString()));
    }
    // The codes rise with depth: 800 for the root and facility lines, 801 for what sits under the
    // facility, and 802 for what sits under the instance. Only the root line carries a DN, and the
    // instance line's message starts with a newline.
    std::vector<std::string> const want = {
        "800 TESK Root|Velcor_Tesk|" + std::string(kRoot),
        "800 TESK Facility|East|",
        "801 Security Group|Config|",
        "801 Security Group|Setup|",
        "801 \nInstance|acme|",
        "802 Security Group|Config|",
        "802 Security Group|Setup|",
    };
    EXPECT_EQ(got, want);
    // From the root itself, named by its domain.
    ASSERT_TRUE(OrvTesk::reportTesk(kRoot, lines).isOK());
    EXPECT_EQ(S(lines.index(0).getKeyString()), "corp.example.test");
    EXPECT_EQ(lines.entries(), want.size());

    OrvRecordA units;
    ASSERT_TRUE(OrvTesk::reportTeskOU(kTesk, units).isOK());
    // Parents come before children, and a report started at the root omits the root.
    EXPECT_EQ(Values(units), (std::vector<std::string>{kRoot, kEast, kAcme}));
    ASSERT_TRUE(OrvTesk::reportTeskOU(kRoot, units).isOK());
    EXPECT_EQ(Values(units), (std::vector<std::string>{kEast, kAcme}));

    // A failed step shows in the report as a line of its own.
    OrvStatus failed;
    failed.addError(ORV_ERR_SG_TYPE_WRONG, "Missing or incorrect type of Security group", "CN=x");
    OrvRecordA report;
    // A failed step returns false and adds one line in the form "===>>>ERROR: (code) key : value
    // (step)".
    EXPECT_FALSE(ReportSteps::checkReportStatus(L"queryTeskGroups (Facility)", failed, report));
    ASSERT_EQ(report.entries(), 1u);
    EXPECT_EQ(S(report.index(0).getMsgString()),
              "===>>>ERROR: (139) Missing or incorrect type of Security group : CN=x "
              "(queryTeskGroups (Facility))");
    OrvStatus fine;
    // A clean step returns true and adds nothing.
    EXPECT_TRUE(ReportSteps::checkReportStatus(L"x", fine, report));
    EXPECT_EQ(report.entries(), 1u);
}

// The security report keeps the root groups' entries only ("OR_TESK" in the trustee).
TEST_F(TeskCheck, SecurityReportOfTheRootGroupsEntries) {
    ASSERT_NO_FATAL_FAILURE(Build());
    OrvSec sec;
    ASSERT_TRUE(sec.load(kEast).isOK());
    unsigned rootEntries = 0, eastEntries = 0;
    // OR_TESK is a substring of the root groups' accounts such as VELCOR_TESK_SETUP, so
    // rootEntries counts the root groups' entries on East.
    for (OrvSecAce const& ace : sec.dacl->aces) {
        if (ace.trustee.contains(u"OR_TESK")) ++rootEntries;
        if (ace.trustee.contains(u"EAST_SETUP")) ++eastEntries;
    }
    ASSERT_GT(rootEntries, 0u);
    // East's own Setup group holds seven entries, the same count that genTeskSecACEs builds for
    // Setup in the later tests.
    ASSERT_EQ(eastEntries, 7u);

    OrvString east(kEast);
    OrvStringA lines;
    ASSERT_TRUE(OrvTesk::reportTeskOUSecurity(east, lines).isOK());
    ASSERT_GT(lines.entries(), 0u);
    EXPECT_EQ(S(lines.index(0)),
              "-----DACL entries (" + std::to_string(rootEntries) + ") for: " + kEast);
    unsigned trustees = 0;
    for (unsigned i = 1; i < lines.entries(); ++i) {
        std::string line = S(lines.index(i));
        // Only lines starting with "Trustee: " are counted, one per entry reported.
        if (line.rfind("Trustee: ", 0) != 0) continue;
        ++trustees;
        EXPECT_NE(line.find("OR_TESK"), std::string::npos) << line;
    }
    EXPECT_EQ(trustees, rootEntries);

    OrvStringA tree;
    ASSERT_TRUE(OrvTesk::reportTeskTreeSecurity(kTesk, tree).isOK());
    std::vector<std::string> heads;
    for (unsigned i = 0; i < tree.entries(); ++i)
        if (S(tree.index(i)).rfind("-----DACL", 0) == 0) heads.push_back(S(tree.index(i)));
    // The DACL headers come from the three units (root, East and acme), with acme's header last.
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_NE(heads[2].find(kAcme), std::string::npos);
}

// A repair the directory refuses stands in the result as a failed repair, is not recorded as
// a fix, and is made by the next run.
TEST_F(TeskCheck, ARefusedRepairIsReportedAndTheNextRunMakesIt) {
    ASSERT_NO_FATAL_FAILURE(Build());
    std::string const config = "CN=East_Config," + std::string(kEast);
    std::string const setup = "CN=East_Setup," + std::string(kEast);
    // Taking Setup out of Config's members is the damage the check must find and repair.
    ASSERT_TRUE(OrvMan::removeSGMember(config.c_str(), setup.c_str()).isOK());
    std::string const text = "Should have SG member \"" + setup + "\" in: ";

    OrvStatus fixes;
    {
        // Member changes refused are retried after pauses; they pass on the virtual clock.
        ScopedVirtualClock clock;
        // Arms 1000 refused modifies. The call right after the check disarms them, so the second
        // run can write.
        m_faulty->failNext(dirsvc::Operation::Modify, 1000, dirsvc::LdapInsufficientAccessRights);
        OrvStatus refused = OrvTesk::checkTeskOU(kEast, fixes, true);
        m_faulty->failNext(dirsvc::Operation::Modify, 0, 0);
        ASSERT_TRUE(refused.isError());
        bool reported = false;
        for (unsigned i = 0; i < refused.entries(); ++i)
            if (S(refused.index(i).getKeyString()) == "FailedRepair:" + text &&
                S(refused.index(i).getValueString()) == config)
                reported = true;
        EXPECT_TRUE(reported) << Records(refused);
        EXPECT_EQ(fixes.entries(), 0u) << Records(fixes);
    }
    // This run is outside the faulty scope, so it makes the same repair and records it as a fix
    // with code 0.
    OrvStatus repaired = OrvTesk::checkTeskOU(kEast, fixes, true);
    EXPECT_TRUE(repaired.isOK()) << Records(repaired);
    ASSERT_EQ(fixes.entries(), 1u) << Records(fixes);
    EXPECT_EQ(S(fixes.index(0).getKeyString()), "Fix: " + text);
    EXPECT_EQ(fixes.index(0).getCode(), 0);
}

// A controller that stops answering mid-check gives the check's error, not a verdict on the
// tree: no group is called missing and no nesting absent because nothing could be read.
TEST_F(TeskCheck, AControllerThatDoesNotAnswerIsNoVerdict) {
    ASSERT_NO_FATAL_FAILURE(Build());
    ScopedVirtualClock clock; // the binding's retries pause
    // Timed waits move the virtual clock forward, so the retries finish at once.
    clock->SetAdvanceOnTimedWait(true);
    m_faulty->failNext(dirsvc::Operation::Search, 100000, dirsvc::LdapServerDown);
    OrvStatus fixes;
    // false runs the check without repairing.
    OrvStatus checked = OrvTesk::checkTeskGroups(kAcme, fixes, false);
    m_faulty->failNext(dirsvc::Operation::Search, 0, 0);
    EXPECT_TRUE(checked.isError());
    // With nothing read, the check must report neither a wrong or missing group nor a missing
    // nesting.
    EXPECT_FALSE(HasCode(checked, ORV_ERR_SG_TYPE_WRONG)) << Records(checked);
    EXPECT_FALSE(HasCode(checked, ORV_ERR_SG_NESTING_MISSING)) << Records(checked);
    EXPECT_EQ(fixes.entries(), 0u);
    OrvStatus again = OrvTesk::checkTeskGroups(kAcme, fixes, false);
    // Once the faults are disarmed, the same check passes, which shows the tree was never damaged.
    EXPECT_TRUE(again.isOK()) << Records(again);
}

// A listing that fails below a unit leaves its units unchecked and unlisted: the check and
// the list say so instead of coming back clean.
TEST_F(TeskCheck, AFailedListingIsNoCleanTree) {
    ASSERT_NO_FATAL_FAILURE(Build());
    ScopedVirtualClock clock; // refused searches may be retried after pauses
    OrvStatus fixes;
    OrvRecordA units;
    struct Case {
        char const* what;
        std::function<OrvStatus()> call;
    } const cases[] = {
        {"check from the root", [&] { return OrvTesk::checkAllTesk(kRoot, fixes, false); }},
        {"check from the domain", [&] { return OrvTesk::checkAllTesk(kCorp, fixes, false); }},
        {"units of the tree", [&] { return OrvTesk::reportTeskOU(kTesk, units); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Only listings below East fail, so the instance level is the part left unread.
        m_faulty->failSearchesBelow(kEast, 1000, dirsvc::LdapOperationsError);
        OrvStatus listed = c.call();
        m_faulty->failSearchesBelow(kEast, 0, 0);
        EXPECT_TRUE(listed.isError()) << Records(listed);
        // With the fault off, the same call succeeds, so the earlier error came only from the
        // failed listing.
        EXPECT_TRUE(c.call().isOK());
    }
    EXPECT_EQ(fixes.entries(), 0u);
}

// Units are placed by their DN's components: a facility whose name begins like the root's is
// one, and a facility or instance named as the root is refused before anything is made.
TEST_F(TeskCheck, UnitsNamedLikeTheRoot) {
    ASSERT_NO_FATAL_FAILURE(Build());
    std::string const hq = "OU=Velcor_Tesk_HQ," + std::string(kRoot);
    std::string const hq1 = "OU=hq1," + hq;
    // A facility whose name merely starts with the root's name is accepted.
    ASSERT_TRUE(OrvTesk::addTeskOU(kRoot, "Velcor_Tesk_HQ").isOK());
    ASSERT_TRUE(OrvTesk::addTeskOU(hq.c_str(), "hq1").isOK());
    OrvRecordA units;
    EXPECT_TRUE(OrvTesk::queryTeskOU(kRoot, units).isOK());
    EXPECT_EQ(Values(units), (std::vector<std::string>{kEast, hq}));
    EXPECT_TRUE(OrvTesk::queryTeskOU(hq.c_str(), units).isOK());
    EXPECT_EQ(Values(units), std::vector<std::string>{hq1});
    ASSERT_TRUE(OrvTesk::reportTeskOU(kRoot, units).isOK());
    // Units are listed level by level: both facilities come before either instance.
    EXPECT_EQ(Values(units), (std::vector<std::string>{kEast, hq, kAcme, hq1}));
    // Damage below it is found.
    std::string const service = "CN=Velcor_Tesk_HQ_hq1_Service," + hq1;
    ASSERT_TRUE(OrvMan::deleteObject(service.c_str()).isOK());
    OrvStatus fixes;
    OrvStatus found = OrvTesk::checkAllTesk(kRoot, fixes, false);
    // The deleted group shows up in a check run from the root, as the wrong-type finding.
    EXPECT_TRUE(HasCode(found, ORV_ERR_SG_TYPE_WRONG)) << Records(found);

    struct Case {
        char const* parent;
        char const* name;
        long code;
    } const cases[] = {
        {kRoot, "Velcor_Tesk", ORV_ERR_FACILITY_NAME_CHARACTERS},
        {kRoot, "VELCOR_TESK", ORV_ERR_FACILITY_NAME_CHARACTERS},
        {kEast, "Velcor_Tesk", ORV_ERR_INSTANCE_NAME_INVALID},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " " + c.name);
        OrvStatus made = OrvTesk::addTeskOU(c.parent, c.name);
        EXPECT_TRUE(HasCode(made, c.code)) << Records(made);
        // Each refused name leaves no unit behind.
        EXPECT_FALSE(Exists("OU=" + std::string(c.name) + "," + c.parent));
    }
}

// The trustee's entries on the unit, explicit ones only.
std::vector<OrvSecAce> SetupEntries(char const* unit, OrvString const& trustee) {
    OrvSec sec;
    std::vector<OrvSecAce> out;
    // A failed load or a missing DACL yields an empty list.
    if (sec.load(unit).isError() || !sec.dacl) return out;
    for (OrvSecAce const& ace : sec.dacl->aces)
        if (ace.trustee.icompare(trustee) && !(ace.aceFlags & 0x10)) out.push_back(ace);
    return out;
}

// Writes the unit's Setup entries as built, changed by `edit`.
void RewriteSetupEntries(char const* unit, char const* trustee,
                         std::function<void(OrvSecAceA&)> const& edit) {
    OrvSecAceA aces(10);
    // Starts from the Setup entries exactly as built, so each case damages a known set rather than
    // what the last repair left.
    ASSERT_TRUE(OrvTesk::genTeskSecACEs(SG_SETUP, trustee, aces).isOK());
    edit(aces);
    OrvSec sec;
    ASSERT_TRUE(sec.load(unit).isOK());
    // All the trustee's entries on the unit are removed before the edited set is added back.
    ASSERT_TRUE(sec.deleteDaclAce(trustee).isOK());
    // An edit that empties the set leaves the unit without any of the trustee's entries.
    if (aces.entries() == 0) return;
    ASSERT_TRUE(sec.addDaclAce(aces).isOK());
}

// The repair of the entries writes once: a refused write leaves them as they were, and no
// write refused after the first leaves the unit without them.
TEST_F(TeskCheck, TheEntryRepairIsOneWrite) {
    ASSERT_NO_FATAL_FAILURE(Build());
    OrvString const trustee("CORP\\EAST_SETUP");
    // Removing the third of the seven built entries leaves six.
    ASSERT_NO_FATAL_FAILURE(RewriteSetupEntries(kEast, "CORP\\EAST_SETUP", [](OrvSecAceA& aces) {
        OrvSecAce const third = aces.index(2);
        aces.remove(third);
    }));
    ScopedVirtualClock clock; // refused writes may be retried after pauses
    struct Case {
        char const* what;
        int pass;
        bool repaired;
        std::size_t entries;
    } const cases[] = {
        {"every write refused", 0, false, 6},
        {"writes refused after the first", 1, true, 7},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OrvStatus fixes;
        // The first c.pass modifies go through before the refusals begin. With 0, every write is
        // refused and six entries remain; with 1, the single repair write lands and seven remain.
        m_faulty->failAfter(dirsvc::Operation::Modify, c.pass, 1000,
                            dirsvc::LdapInsufficientAccessRights);
        OrvStatus repair = OrvTesk::checkTeskSec(kEast, fixes, true);
        // The zero-count call disarms the fault for the next case.
        m_faulty->failNext(dirsvc::Operation::Modify, 0, 0);
        EXPECT_EQ(repair.isOK(), c.repaired) << Records(repair);
        EXPECT_EQ(fixes.entries(), c.repaired ? 1u : 0u) << Records(fixes);
        EXPECT_EQ(SetupEntries(kEast, trustee).size(), c.entries);
    }
}

// A Setup group whose account name is not in upper case: the repair finds the entries the
// check finds, so the second run has nothing to repair.
TEST_F(TeskCheck, ASetupGroupNamedInMixedCaseIsRepairedOnce) {
    ASSERT_NO_FATAL_FAILURE(Build());
    std::string const setup = "CN=East_Setup," + std::string(kEast);
    // The group is opened through its LDAP path to change its account name directly.
    std::u16string const path = u"LDAP://" + std::u16string(OrvString(setup.c_str()).view());
    ComPtr<IADs> group;
    ASSERT_EQ(ADsOpenObject(path.c_str(), u"CORP\\Administrator", u"Corp-Admin-1",
                            ADS_SECURE_AUTHENTICATION, group),
              S_OK);
    // The account name becomes mixed case; SetInfo commits the change.
    ASSERT_EQ(group->Put(u"sAMAccountName", Variant(std::u16string(u"East_Setup"))), S_OK);
    ASSERT_EQ(group->SetInfo(), S_OK);
    OrvSecAce stray;
    // This stray entry names the trustee in the same mixed case, so the check has an extra entry
    // to find.
    stray.trustee = "CORP\\East_Setup";
    stray.accessMask = 0x30;
    OrvSec sec;
    ASSERT_TRUE(sec.load(kEast).isOK());
    ASSERT_TRUE(sec.addDaclAce(stray).isOK());

    OrvStatus fixes;
    OrvStatus repaired = OrvTesk::checkTeskSec(kEast, fixes, true);
    EXPECT_TRUE(repaired.isOK()) << Records(repaired);
    EXPECT_EQ(fixes.entries(), 1u) << Records(fixes);
    OrvStatus again;
    // A second run finds nothing to report and records no fix.
    EXPECT_EQ(OrvTesk::checkTeskSec(kEast, again, true).entries(), 0u);
    EXPECT_EQ(again.entries(), 0u) << Records(again);
    // The trustee is looked up here in mixed case and still yields the seven built entries.
    EXPECT_EQ(SetupEntries(kEast, OrvString("CORP\\East_Setup")).size(), 7u);
}

// Each entry found wrong is named with its unit and trustee, and so is each repair made.
TEST_F(TeskCheck, WrongEntriesAreNamedWithTheirUnit) {
    ASSERT_NO_FATAL_FAILURE(Build());
    char const* const trustee = "CORP\\EAST_SETUP";
    struct Case {
        char const* what;
        std::function<void(OrvSecAceA&)> damage;
        std::string finding, fix; // the finding as it begins
    } const cases[] = {
        {"one missing",
         [](OrvSecAceA& aces) {
             // Removing the first entry makes the check report it as missing.
             OrvSecAce const first = aces.index(0);
             aces.remove(first);
         },
         "CORP\\EAST_SETUP missing: allowed object, rights 0x00000040, entry flags 0x0a, object "
         "(none), inherited object (none)",
         "Fix: Added ACEs for trustee:"},
        {"one with other rights",
         [](OrvSecAceA& aces) {
             // The entry is changed only if a sixth one exists.
             if (OrvSecAce* sixth = aces(5)) sixth->accessMask = 0x30;
         },
         // The object type by its name where the schema is at hand, else as its GUID.
         "CORP\\EAST_SETUP changed: allowed object, rights 0x00000030 (built: 0x000f01ff), entry "
         "flags 0x02, object ",
         "Fix: Replaced ACEs for trustee:"},
        {"one more",
         [](OrvSecAceA& aces) {
             // A copy of the first entry with its type and flags set to zero is reported as an
             // extra "allowed" entry.
             OrvSecAce extra = aces.index(0);
             extra.aceType = 0;
             extra.aceFlags = 0;
             aces.insert(extra);
         },
         "CORP\\EAST_SETUP extra: allowed, rights 0x00000040, entry flags 0x00, object (none), "
         "inherited object (none)",
         "Fix: Removed ACEs for trustee:"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(RewriteSetupEntries(kEast, trustee, c.damage));
        OrvStatus fixes;
        OrvStatus found = OrvTesk::checkTeskSec(kEast, fixes, false);
        // Each single damage yields exactly one finding, named with the unit as its value.
        ASSERT_EQ(found.entries(), 1u) << Records(found);
        EXPECT_EQ(found.index(0).getCode(), ORV_ERR_ACES_MISSING);
        EXPECT_EQ(S(found.index(0).getKeyString()), "Missing/incorrect ACEs for trustee:");
        EXPECT_EQ(S(found.index(0).getValueString()), kEast);
        EXPECT_EQ(S(found.index(0).getMsgString()).rfind(c.finding, 0), 0u)
            << S(found.index(0).getMsgString());

        // The repair records one fix whose message repeats the finding's; its key shows whether
        // entries were added, replaced or removed.
        OrvStatus repaired = OrvTesk::checkTeskSec(kEast, fixes, true);
        EXPECT_TRUE(repaired.isOK()) << Records(repaired);
        ASSERT_EQ(fixes.entries(), 1u) << Records(fixes);
        EXPECT_EQ(S(fixes.index(0).getKeyString()), c.fix);
        EXPECT_EQ(S(fixes.index(0).getValueString()), kEast);
        EXPECT_EQ(S(fixes.index(0).getMsgString()), S(found.index(0).getMsgString()));
    }
}

TEST_F(TeskCheck, ProfilesOfUsersOnThisMachine) {
    OrvRecordB alice;
    ASSERT_TRUE(OrvMan::findUserInfo("CORP\\alice", alice).isOK());
    std::u16string sid(alice.getSid());
    ASSERT_FALSE(sid.empty());
    // The profile directory is created under the test's temporary root, named by the user's SID.
    ASSERT_EQ(CreateProfile(sid.c_str(), u"alice", nullptr, 0), S_OK);
    std::filesystem::path profile =
        m_temp.Root() / "state" / "profiles" / std::filesystem::path(sid).string();
    ASSERT_TRUE(std::filesystem::exists(profile));

    OrvStatus deleted = OrvTesk::deleteTESKProfile("CORP\\alice");
    EXPECT_TRUE(deleted.isOK()) << Records(deleted);
    EXPECT_FALSE(std::filesystem::exists(profile));

    struct Case {
        char const* user;
        char const* text;
        std::string detail;
    } const cases[] = {
        {"CORP\\alice", "Unable to delete the profile. DeleteProfile failed.", "ORVHOST"},
        {"CORP\\nobody", "UserDN could not be found - Profile Deletion for the user failed",
         "CORP\\nobody"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.user);
        OrvStatus status = OrvTesk::deleteTESKProfile(c.user);
        ASSERT_TRUE(status.isError());
        OrvRecord const& last = status.index(status.entries() - 1);
        EXPECT_EQ(S(last.getKeyString()), c.text);
        EXPECT_EQ(S(last.getValueString()), c.detail);
    }
    // A further deletion attempt for alice is also expected to carry code 2 among its records.
    EXPECT_TRUE(HasCode(OrvTesk::deleteTESKProfile("CORP\\alice"), 2));
}

} // namespace
