// Finding, reporting and deleting the product tree, and deleting a user's profile, on a small
// embedded world. (The check-and-repair cycle runs on every server in the behavioural suite.)
#include "platform/ads/userenv.h"
#include "platform/dirsvc/faults.h"
#include "platform/win/clock.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/status_checks.h"
#include "support/world_directory.h"
#include "support/world_file.h"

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
constexpr char kRoot[] = "OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kEast[] = "OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kAcme[] = "OU=acme,OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
// An ordinary unit of the world with no root below it.
constexpr char kPlain[] = "OU=East,OU=Tesk,DC=corp,DC=example,DC=test";

std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}

bool Exists(std::string const& dn) {
    TESKAD_TYPE type = TESKAD_TYPE_NONE;
    OrvMan::objectType(OrvString(dn.c_str()), type);
    return type != TESKAD_TYPE_NONE;
}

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

class TeskCheck : public WorldDirectoryTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load("DEBUG"));
        std::string file = EditedWorld(m_temp.Tmp(), "small.world", "", "");
        ASSERT_FALSE(file.empty());
        OpenWorld(file);
        OrvSysInfo::reloadInfo();
        m_admin = std::make_unique<OrvCredentialScope>(
            s_GroupChangesTlsIndex, OrvString(u"CORP\\Administrator"), OrvString(u"Corp-Admin-1"));
    }
    void TearDown() override {
        m_admin.reset();
        WorldDirectoryTest::TearDown();
    }
    void Build() {
        for (auto [parent, name] : {std::pair{kTesk, ""}, {kRoot, "East"}, {kEast, "acme"}}) {
            OrvStatus made = OrvTesk::addTeskOU(parent, name);
            ASSERT_TRUE(made.isOK()) << parent << " " << name << "\n" << Records(made);
        }
    }
    std::unique_ptr<OrvCredentialScope> m_admin;
};

TEST_F(TeskCheck, UnitsFoundOneLevelDownAndOnlyWithTheirNames) {
    OrvRecordA units;
    OrvStatus none = OrvTesk::queryTeskOU(kCorp, units);
    EXPECT_TRUE(none.isOK()) << Records(none);
    EXPECT_EQ(units.entries(), 0u);

    ASSERT_NO_FATAL_FAILURE(Build());
    // Units a facility or an instance may not be named as are not listed.
    std::string const longName(33, 'f');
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
        OrvCredentialScope emea(s_GroupChangesTlsIndex, OrvString(u"EMEA\\Administrator"),
                                OrvString(u"Emea-Admin-1"));
        ASSERT_TRUE(OrvMan::addOU("DC=emea,DC=corp,DC=example,DC=test", "Velcor_Tesk", "").isOK());
    }
    EXPECT_TRUE(OrvTesk::queryTeskOU(kCorp, units).isOK());
    EXPECT_EQ(Values(units), std::vector<std::string>{kRoot});

    // A second root in the same domain: both listed, and reported.
    ASSERT_TRUE(OrvMan::addOU(kCorp, "Velcor_Tesk", "").isOK());
    OrvStatus two = OrvTesk::queryTeskOU(kCorp, units);
    EXPECT_TRUE(HasCode(two, ORV_ERR_ROOT_OU_NOT_UNIQUE));
    EXPECT_EQ(units.entries(), 2u);
    OrvRecordA lines;
    OrvStatus report = OrvTesk::reportTesk(kCorp, lines);
    EXPECT_TRUE(HasCode(report, ORV_ERR_REPORT_ROOT_NOT_FOUND));
    EXPECT_EQ(lines.entries(), 0u);
}

TEST_F(TeskCheck, WrongTargetsAreRefusedAndChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(Build());
    OrvStatus fixes;
    OrvRecordA records;
    OrvRecord service;
    struct Case {
        char const* what;
        std::function<OrvStatus()> call;
        long code;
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
    EXPECT_EQ(fixes.entries(), 0u);
    for (char const* kept : {kTesk, kRoot, kEast, kAcme})
        EXPECT_TRUE(Exists(kept)) << kept;
    // The texts as callers match them.
    OrvStatus service152 = OrvTesk::queryTeskServiceGroup(kEast, service);
    EXPECT_EQ(S(service152.index(0).getKeyString()),
              "Cannot return service group information.  Target is not an TESK Instance level "
              "organizational unit.");
    ASSERT_TRUE(OrvTesk::queryTeskServiceGroup(kAcme, service).isOK());
    EXPECT_EQ(S(service.getKeyString()), "East_acme_Service");
    EXPECT_EQ(S(service.getValueString()), "CN=East_acme_Service," + std::string(kAcme));
}

TEST_F(TeskCheck, OutlineAndUnitsOfTheTree) {
    ASSERT_NO_FATAL_FAILURE(Build());
    OrvRecordA groups;
    ASSERT_TRUE(OrvTesk::queryTeskGroups(kAcme, groups).isOK());
    ASSERT_EQ(groups.entries(), 2u) << "the Service group is not listed";

    OrvRecordA lines;
    ASSERT_TRUE(OrvTesk::reportTesk(kTesk, lines).isOK());
    std::vector<std::string> got;
    for (unsigned i = 0; i < lines.entries(); ++i) {
        OrvRecord const& r = lines.index(i);
        got.push_back(std::to_string(r.getCode()) + " " + S(r.getMsgString()) + "|" +
                      S(r.getKeyString()) + "|" + S(r.getValueString()));
    }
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
    EXPECT_EQ(Values(units), (std::vector<std::string>{kRoot, kEast, kAcme}));
    ASSERT_TRUE(OrvTesk::reportTeskOU(kRoot, units).isOK());
    EXPECT_EQ(Values(units), (std::vector<std::string>{kEast, kAcme}));

    // A failed step shows in the report as a line of its own.
    OrvStatus failed;
    failed.addError(ORV_ERR_SG_TYPE_WRONG, "Missing or incorrect type of Security group", "CN=x");
    OrvRecordA report;
    EXPECT_FALSE(ReportSteps::checkReportStatus(L"queryTeskGroups (Facility)", failed, report));
    ASSERT_EQ(report.entries(), 1u);
    EXPECT_EQ(S(report.index(0).getMsgString()),
              "===>>>ERROR: (139) Missing or incorrect type of Security group : CN=x "
              "(queryTeskGroups (Facility))");
    OrvStatus fine;
    EXPECT_TRUE(ReportSteps::checkReportStatus(L"x", fine, report));
    EXPECT_EQ(report.entries(), 1u);
}

// The security report keeps the root groups' entries only ("OR_TESK" in the trustee).
TEST_F(TeskCheck, SecurityReportOfTheRootGroupsEntries) {
    ASSERT_NO_FATAL_FAILURE(Build());
    OrvSec sec;
    ASSERT_TRUE(sec.load(kEast).isOK());
    unsigned rootEntries = 0, eastEntries = 0;
    for (OrvSecAce const& ace : sec.dacl->aces) {
        if (ace.trustee.contains(u"OR_TESK")) ++rootEntries;
        if (ace.trustee.contains(u"EAST_SETUP")) ++eastEntries;
    }
    ASSERT_GT(rootEntries, 0u);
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
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_NE(heads[2].find(kAcme), std::string::npos);
}

// A repair the directory refuses stands in the result as a failed repair, is not recorded as
// a fix, and is made by the next run.
TEST_F(TeskCheck, ARefusedRepairIsReportedAndTheNextRunMakesIt) {
    ASSERT_NO_FATAL_FAILURE(Build());
    std::string const config = "CN=East_Config," + std::string(kEast);
    std::string const setup = "CN=East_Setup," + std::string(kEast);
    ASSERT_TRUE(OrvMan::removeSGMember(config.c_str(), setup.c_str()).isOK());
    std::string const text = "Should have SG member \"" + setup + "\" in: ";

    OrvStatus fixes;
    {
        // Member changes refused are retried after pauses; they pass on the virtual clock.
        ScopedVirtualClock clock;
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
    clock->SetAdvanceOnTimedWait(true);
    m_faulty->failNext(dirsvc::Operation::Search, 100000, dirsvc::LdapServerDown);
    OrvStatus fixes;
    OrvStatus checked = OrvTesk::checkTeskGroups(kAcme, fixes, false);
    m_faulty->failNext(dirsvc::Operation::Search, 0, 0);
    EXPECT_TRUE(checked.isError());
    EXPECT_FALSE(HasCode(checked, ORV_ERR_SG_TYPE_WRONG)) << Records(checked);
    EXPECT_FALSE(HasCode(checked, ORV_ERR_SG_NESTING_MISSING)) << Records(checked);
    EXPECT_EQ(fixes.entries(), 0u);
    OrvStatus again = OrvTesk::checkTeskGroups(kAcme, fixes, false);
    EXPECT_TRUE(again.isOK()) << Records(again);
}

TEST_F(TeskCheck, ProfilesOfUsersOnThisMachine) {
    OrvRecordB alice;
    ASSERT_TRUE(OrvMan::findUserInfo("CORP\\alice", alice).isOK());
    std::u16string sid(alice.getSid());
    ASSERT_FALSE(sid.empty());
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
    EXPECT_TRUE(HasCode(OrvTesk::deleteTESKProfile("CORP\\alice"), 2));
}

} // namespace
