// Looking after a built tree from the command line, on the embedded demo world: a damaged
// tree is found, repaired and then checks clean; the outline, the entries, deleting a unit
// and a user's profile.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Each DN below is its parent with one OU in front, so kAcme reads
// OU=acme,OU=East,OU=Velcor_Tesk,DC=corp,DC=example,DC=test.
std::string const kDomain = "DC=corp,DC=example,DC=test";
std::string const kRoot = "OU=Velcor_Tesk," + kDomain;
std::string const kEast = "OU=East," + kRoot;
std::string const kAcme = "OU=acme," + kEast;
std::string const kWest = "OU=West," + kRoot;

// Every argument is followed by one space, the last one included; the result is used only in
// failure messages and trace labels.
std::string Join(std::vector<std::string> const& args) {
    std::string line;
    for (auto const& a : args)
        line += a + " ";
    return line;
}

// Each TEST_F gets a fresh TempState and a tree built from the two-line layout, giving facilities
// East and West with one instance each, acme and zeta.
class OrvctlTreeUpkeep : public ::testing::Test {
protected:
    void SetUp() override {
        std::string layout = (m_state.Tmp() / "tree.txt").string();
        // The unnamed ofstream is flushed and closed at the end of this statement, so the file is
        // complete before tree build reads it.
        std::ofstream(layout) << "East: acme\nWest: zeta\n";
        Outcome built = Run({"tree", "build", layout});
        ASSERT_EQ(built.exitCode, 0) << built.err;
    }
    // Binds every run to this test's own state root, so tests cannot see one another's changes.
    Outcome Run(std::vector<std::string> const& args) { return RunOrvctl(m_state.Root(), args); }
    TempState m_state;
};

TEST_F(OrvctlTreeUpkeep, DamagedTreeFoundRepairedThenClean) {
    // The first check must be clean, so every finding below comes from the four changes that
    // follow.
    Outcome clean = Run({"tree", "check"});
    ASSERT_EQ(clean.exitCode, 0) << clean.out << clean.err;

    // A group gone, a nesting gone, a unit's Setup entries gone and a stray one added.
    for (std::vector<std::string> const& damage : {
             // A service group deleted under zeta, acme's Config group taken out of East's Config
             // group, East's entries for EAST_SETUP removed, and an entry acme should not have
             // added with mask 0x30.
             std::vector<std::string>{"delete", "CN=West_zeta_Service,OU=zeta," + kWest},
             {"member", "remove", "CN=East_acme_Config," + kAcme, "CN=East_Config," + kEast},
             {"acl", "remove", kEast, "--trustee", "CORP\\EAST_SETUP"},
             {"acl", "add", kAcme, "--trustee", "CORP\\EAST_ACME_SETUP", "--mask", "0x30"},
         }) {
        Outcome o = Run(damage);
        ASSERT_EQ(o.exitCode, 0) << Join(damage) << o.err;
    }

    // Exit code 1 means problems were found, apart from 2, which the refusal steps further down
    // use for usage errors.
    Outcome found = Run({"tree", "check", "--json"});
    EXPECT_EQ(found.exitCode, 1) << found.err;
    auto report = nlohmann::json::parse(found.out);
    EXPECT_FALSE(report["clean"].get<bool>());
    // A multiset, not a set, so the eight findings with code 125 are counted one by one instead of
    // collapsing into one.
    std::multiset<int> codes;
    for (auto const& p : report["problems"])
        codes.insert(p["code"].get<int>());
    // One finding per entry: East's seven missing, acme's stray one.
    EXPECT_EQ(codes, (std::multiset<int>{125, 125, 125, 125, 125, 125, 125, 125, 138, 139}))
        << found.out;
    // Every finding with code 125 names kEast or kAcme, the two units whose entries were changed.
    for (auto const& p : report["problems"]) {
        if (p["code"] == 125) {
            EXPECT_TRUE(p["dn"] == kEast || p["dn"] == kAcme) << p;
        }
    }
    // Checking changed nothing.
    EXPECT_EQ(Run({"tree", "check"}).exitCode, 1);

    // With --fix the run exits 0 once every finding is repaired; each fixed line is tab separated
    // as "fixed", code 0, the fix text and its DN or trustee details.
    Outcome fixed = Run({"tree", "check", "--fix"});
    EXPECT_EQ(fixed.exitCode, 0) << fixed.out << fixed.err;
    for (std::string const& part : std::vector<std::string>{
             "fixed\t0\tFix: Security Group\tCN=West_zeta_Service,OU=zeta," + kWest,
             "fixed\t0\tFix: Should have SG member \"CN=East_Config," + kEast + "\" in: ",
             "fixed\t0\tFix: Added ACEs for trustee:\t" + kEast + "\tCORP\\EAST_SETUP missing: ",
             "fixed\t0\tFix: Removed ACEs for trustee:\t" + kAcme +
                 "\tCORP\\EAST_ACME_SETUP extra: allowed, rights 0x00000030",
             "clean"})
        EXPECT_NE(fixed.out.find(part), std::string::npos) << part << "\n" << fixed.out;

    // The output is exactly "clean\n" after the repair, with no findings or notices left.
    Outcome again = Run({"tree", "check"});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(again.out, "clean\n");

    // As JSON: what was repaired, and nothing left.
    std::string const service = "CN=East_acme_Service," + kAcme;
    // Deleting one group after the repair leaves a single known finding, so the whole JSON report
    // of the fixing run can be compared as one value, with empty failed, remaining and privileged
    // arrays.
    ASSERT_EQ(Run({"delete", service}).exitCode, 0);
    Outcome json = Run({"tree", "check", "--fix", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json(
                  {{"dn", kDomain},
                   {"fixed", {{{"code", 0}, {"text", "Fix: Security Group"}, {"dn", service}}}},
                   {"failed", nlohmann::json::array()},
                   {"remaining", nlohmann::json::array()},
                   {"clean", true},
                   {"privileged", nlohmann::json::array()}}))
        << json.out;
}

// An account inside the tree that holds the domain's highest rights, directly or through a
// group, is told; the check stays clean, for moving it is the administrator's call.
TEST_F(OrvctlTreeUpkeep, PrivilegedAccountsInsideTheTreeAreTold) {
    // CN=Users lies outside the tree, so the Tree Admins group made there is not a unit member of
    // the tree.
    std::string const users = "CN=Users," + kDomain;
    // Each call makes a new pipe holding one line, closes its write end and returns the read end's
    // number as text, so only a descriptor number appears among the arguments.
    auto password = [] {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], "Tree-Pass-42\n", 13), 13);
        close(fds[1]);
        return std::to_string(fds[0]);
    };
    // Nested Admin reaches Domain Admins only through Tree Admins, Account Op is put straight into
    // Account Operators, and Plain User joins no group.
    for (std::vector<std::string> const& step : {
             std::vector<std::string>{"add", "user", kAcme, "Nested Admin", "--account", "nadmin",
                                      "--password-fd", password()},
             {"add", "user", kEast, "Account Op", "--account", "accop", "--password-fd",
              password()},
             {"add", "user", kEast, "Plain User", "--account", "plain", "--password-fd",
              password()},
             {"add", "group", users, "Tree Admins"},
             {"member", "add", "CN=Domain Admins," + users, "CN=Tree Admins," + users},
             {"member", "add", "CN=Tree Admins," + users, "CN=Nested Admin," + kAcme},
             {"member", "add", "CN=Account Operators,CN=Builtin," + kDomain,
              "CN=Account Op," + kEast},
         }) {
        Outcome o = Run(step);
        ASSERT_EQ(o.exitCode, 0) << Join(step) << o.err;
    }
    // The check exits 0 and says clean while naming each privileged account on a line ending in a
    // tab, its DN and a newline.
    Outcome text = Run({"tree", "check"});
    EXPECT_EQ(text.exitCode, 0) << text.out << text.err;
    for (std::string const& dn : {"CN=Nested Admin," + kAcme, "CN=Account Op," + kEast})
        EXPECT_NE(text.out.find("\t" + dn + "\n"), std::string::npos) << dn << "\n" << text.out;
    EXPECT_EQ(text.out.find("Plain User"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("clean"), std::string::npos) << text.out;

    // A check scoped to kEast still reports Nested Admin, whose DN lies in acme below East.
    Outcome json = Run({"tree", "check", kEast, "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    auto report = nlohmann::json::parse(json.out);
    EXPECT_TRUE(report["clean"].get<bool>());
    std::set<std::string> dns;
    for (auto const& a : report["privileged"])
        dns.insert(a["dn"].get<std::string>());
    EXPECT_EQ(dns, (std::set<std::string>{"CN=Nested Admin," + kAcme, "CN=Account Op," + kEast}))
        << json.out;
}

TEST_F(OrvctlTreeUpkeep, ReportSecurityDeleteAndRefusals) {
    Outcome outline = Run({"tree", "report"});
    ASSERT_EQ(outline.exitCode, 0) << outline.err;
    // Levels of the outline are shown by four spaces each: groups of a facility at four, groups of
    // an instance at eight.
    for (char const* part :
         {"TESK Root: Velcor_Tesk", "TESK Facility: East", "    Security Group: Config",
          "    Instance: acme", "        Security Group: Setup"})
        EXPECT_NE(outline.out.find(part), std::string::npos) << part << "\n" << outline.out;

    Outcome entries = Run({"tree", "security", kEast});
    ASSERT_EQ(entries.exitCode, 0) << entries.err;
    // Asked for East, the report also covers acme below it, with seven entries each, and names no
    // EAST_SETUP trustee.
    EXPECT_NE(entries.out.find("-----DACL entries (7) for: " + kEast), std::string::npos)
        << entries.out;
    EXPECT_NE(entries.out.find("-----DACL entries (7) for: " + kAcme), std::string::npos);
    EXPECT_EQ(entries.out.find("EAST_SETUP"), std::string::npos);

    Outcome rows = Run({"tree", "report", "--json"});
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    auto lines = nlohmann::json::parse(rows.out)["lines"];
    ASSERT_EQ(lines.size(), 13u) << rows.out; // root, 2 x (facility, 2 groups, instance, 2 groups)
    EXPECT_EQ(lines[0],
              nlohmann::json(
                  {{"level", 0}, {"text", "TESK Root"}, {"key", "Velcor_Tesk"}, {"value", kRoot}}));
    // Index 4 is acme's Instance line: 0 is the root, 1 the East facility and 2 and 3 its two
    // groups.
    EXPECT_EQ(lines[4]["text"], "Instance");
    Outcome units = Run({"tree", "security", "--json"});
    ASSERT_EQ(units.exitCode, 0) << units.err;
    auto unitList = nlohmann::json::parse(units.out);
    // Five units in all: the root, East, acme, West and zeta, each with seven entries that include
    // the root's setup trustee.
    ASSERT_EQ(unitList.size(), 5u) << units.out;
    for (auto const& unit : unitList) {
        EXPECT_EQ(unit["entries"], 7) << unit["dn"];
        EXPECT_NE(unit["report"].get<std::string>().find("Trustee: CORP\\VELCOR_TESK_SETUP"),
                  std::string::npos);
    }

    // An empty out always matches, since find of an empty string returns 0, so such steps check
    // only the exit code.
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    } const steps[] = {
        {{"tree", "check", "CN=East_Config," + kEast}, 2, ""}, // not a unit
        {{"tree", "delete", kDomain, "--yes"}, 2, ""},         // not a unit of the tree
        {{"tree", "delete", kWest}, 2, ""},                    // no terminal to ask, no --yes
        {{"tree", "report", kEast}, 1, ""},                    // no root below a facility
        {{"tree", "delete", kWest, "--yes"}, 0, "deleted\t" + kWest},
        {{"tree", "delete", kWest, "--yes"}, 1, ""},
        {{"tree", "check"}, 0, "clean"},
        {{"profile", "delete", "CORP\\nobody"}, 1, ""},
        // A second root in the domain is a problem the check reports.
        {{"add", "ou", kDomain, "Other"}, 0, ""},
        {{"add", "ou", "OU=Other," + kDomain, "Velcor_Tesk"}, 0, ""},
        {{"tree", "check"}, 1, "problem\t110\tMore than one Velcor_Tesk root OU found"},
        {{"tree", "delete", kRoot, "--yes"}, 0, ""},
        {{"tree", "delete", "OU=Velcor_Tesk,OU=Other," + kDomain, "--yes"}, 0, ""},
        {{"tree", "check"}, 1, ""}, // no tree to check
        {{"tree", "check", "--help"}, 0, "Exit codes: 0 clean"},
        {{"tree", "delete", "--help"}, 0, "--yes"},
        {{"tree", "report", "--help"}, 0, "outline"},
        {{"tree", "security", "--help"}, 0, "DACL"},
        {{"profile", "delete", "--help"}, 0, "USER"},
    };
    // The steps run in order on one state: West is deleted once and then not found, and a second
    // Velcor_Tesk root is added, reported with code 110 and removed again before the last check
    // finds no tree.
    for (auto const& s : steps) {
        SCOPED_TRACE(Join(s.args));
        Outcome o = Run(s.args);
        EXPECT_EQ(o.exitCode, s.exitCode) << o.out << o.err;
        EXPECT_NE(o.out.find(s.out), std::string::npos) << o.out;
    }
}

// On a terminal the deletion is asked for, and only "y" or "yes" deletes.
TEST_F(OrvctlTreeUpkeep, DeleteAsksOnTheTerminal) {
    // A pseudo-terminal whose slave side the child uses, so orvctl sees a terminal and asks before
    // deleting.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string terminal = ptsname(master);
    // Held open so that reading the other side does not fail before the child opens it.
    int tty = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    // A plain "n", an empty line that takes the default N, and "y", which is the only answer here
    // that deletes.
    for (auto [answer, deleted] : {std::pair{"n\n", false}, {"\n", false}, {"y\n", true}}) {
        SCOPED_TRACE(answer);
        OrvctlProcess child(m_state.Root(), {"tree", "delete", kWest}, terminal);
        std::string shown;
        char buf[256];
        // Reads until the "[y/N] " prompt shows, so the answer is written only once the child is
        // waiting for it.
        while (shown.find("[y/N] ") == std::string::npos) {
            pollfd p{master, POLLIN, 0};
            // Only a guard against a hang: a working child asks at once.
            if (poll(&p, 1, 30000) <= 0) break;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            shown.append(buf, static_cast<size_t>(n));
        }
        ASSERT_NE(shown.find("Delete " + kWest + " and everything below it?"), std::string::npos)
            << shown;
        ASSERT_EQ(write(master, answer, std::strlen(answer)),
                  static_cast<ssize_t>(std::strlen(answer)));
        Outcome o = child.wait();
        // A declined answer exits 2 and leaves West in place, so tree show finds it (0); after "y"
        // it is gone (1).
        EXPECT_EQ(o.exitCode, deleted ? 0 : 2) << o.err;
        EXPECT_EQ(Run({"tree", "show", kWest}).exitCode, deleted ? 1 : 0);
    }
    close(tty);
    close(master);
}

// A profile is the machine's: a folder named by the user's SID under the state directory.
TEST(OrvctlProfile, DeletedOnceThenNotFound) {
    // No fixture here: the profile test needs only a user's SID, not a built tree.
    TempState state;
    Outcome who = RunOrvctl(state.Root(), {"user", "CORP\\alice", "--json"});
    ASSERT_EQ(who.exitCode, 0) << who.err;
    std::string sid = nlohmann::json::parse(who.out)["sid"].get<std::string>();
    // rfind with position 0 is a starts-with test on the SID's prefix.
    ASSERT_EQ(sid.rfind("S-1-5-21-", 0), 0u) << sid;
    // The test makes the folder itself under State()/profiles/<sid> with one file in it, so the
    // delete has to remove a folder that is not empty.
    std::filesystem::path profile = state.State() / "profiles" / sid;
    std::filesystem::create_directories(profile);
    std::ofstream(profile / "ntuser.dat") << "x";

    Outcome deleted = RunOrvctl(state.Root(), {"profile", "delete", "CORP\\alice"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    EXPECT_FALSE(std::filesystem::exists(profile));
    // The folder is gone, so the second delete exits 1 with the DeleteProfile failure text on
    // stderr.
    Outcome again = RunOrvctl(state.Root(), {"profile", "delete", "CORP\\alice"});
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_NE(again.err.find("Unable to delete the profile. DeleteProfile failed."),
              std::string::npos)
        << again.err;
}

} // namespace
