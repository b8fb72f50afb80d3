// orvctl tree check [DN] [--fix] [--json]
// orvctl tree report [DN] [--json]
// orvctl tree security [DN] [--json]
// orvctl tree delete DN [--yes]
#include "tree_upkeep.h"

#include "commands.h"
#include "json_output.h"
#include "objects.h"
#include "progress.h"
#include "report.h"
#include "text_output.h"
#include "tree_privileged.h"

#include <orvlib/orvlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct CheckOptions {
    std::string dn;
    bool fix = false, json = false;
};

struct ReportOptions {
    std::string dn;
    bool json = false;
};

struct DeleteOptions {
    std::string dn;
    bool yes = false;
};

std::string S(OrvString const& s) {
    return Text(s);
}

// Whether a record of a check is something wrong in the tree (two roots in a domain among
// them: both are checked), not a check that could not run (no current domain, no unit, a
// controller that did not answer).
bool IsProblem(int code) {
    // A missing Setup group's entries cannot be looked for: "no such object" is the tree's.
    constexpr int kNoSuchObject = static_cast<int>(0x80072030);
    return code == kNoSuchObject || code == ORV_ERR_ROOT_OU_NOT_UNIQUE ||
           code == ORV_ERR_ACES_MISSING || code == ORV_ERR_SG_NESTING_MISSING ||
           code == ORV_ERR_SG_TYPE_WRONG;
}

// The check of everything at and below `dn`: below a domain or container its roots,
// facilities and instances; a unit itself and what lies below it.
OrvStatus CheckTree(std::string const& dn, OrvStatus& fixes, bool fix) {
    if (OrvTesk::evalTeskTarget(O(dn)) == 0) return OrvTesk::checkAllTesk(O(dn), fixes, fix);
    OrvStatus status = OrvTesk::checkTeskOU(O(dn), fixes, fix);
    status += OrvTesk::checkAllTesk(O(dn), fixes, fix);
    return status;
}

Json Records(OrvStatus const& status) {
    Json out = Json::array();
    for (unsigned i = 0; i < status.entries(); ++i) {
        OrvRecord const& r = status.index(i);
        Json record = {
            {"code", r.getCode()}, {"text", S(r.getKeyString())}, {"dn", S(r.getValueString())}};
        if (r.getMsgString().length()) record["detail"] = S(r.getMsgString());
        out.push_back(record);
    }
    return out;
}

void PrintRecords(char const* label, OrvStatus const& status) {
    for (unsigned i = 0; i < status.entries(); ++i) {
        OrvRecord const& r = status.index(i);
        std::string detail = S(r.getMsgString());
        // The tab before a detail is layout, so it is in the format, not an argument.
        if (detail.empty())
            Out(stdout, "%s\t%d\t%s\t%s\n", label, r.getCode(), Text(r.getKeyString()),
                Text(r.getValueString()));
        else
            Out(stdout, "%s\t%d\t%s\t%s\t%s\n", label, r.getCode(), Text(r.getKeyString()),
                Text(r.getValueString()), detail.c_str());
    }
}

// A root, facility or instance by its place in the tree and by being a unit: a group's DN
// inside a facility stands where an instance would.
int TreeUnit(char const* command, std::string const& dn) {
    if (OrvTesk::evalTeskTarget(O(dn)) < 1) {
        Out(stderr, "orvctl %s: %s is not a unit of the product tree\n", command, dn.c_str());
        return kFailed;
    }
    TESKAD_TYPE type = TESKAD_TYPE_NONE;
    OrvMan::objectType(O(dn), type);
    if (type == TESKAD_TYPE_OU) return kOk;
    Out(stderr, "orvctl %s: %s %s\n", command, dn.c_str(),
        type == TESKAD_TYPE_NONE ? "is not there" : "is not a unit");
    return type == TESKAD_TYPE_NONE ? kNo : kFailed;
}

int Check(CheckOptions const& o) {
    std::string dn = o.dn.empty() ? CurrentDomainDn() : o.dn;
    std::vector<std::string> trees; // the unit trees the check covers
    if (OrvTesk::evalTeskTarget(O(dn)) != 0) {
        if (int rc = TreeUnit("tree check", dn); rc != kOk) return rc;
        trees.push_back(dn);
    } else {
        OrvRecordA roots;
        OrvStatus listed = OrvTesk::queryTeskOU(O(dn), roots);
        // A search that failed is not "no tree here".
        if (roots.entries() == 0 && Failed(listed, "tree check")) return kFailed;
        if (roots.entries() == 0) {
            Out(stderr, "orvctl tree check: no product tree in %s\n", dn.c_str());
            return kNo;
        }
        for (unsigned i = 0; i < roots.entries(); ++i)
            trees.push_back(S(roots.index(i).getValueString()));
    }
    OrvStatus fixes, found, remaining;
    std::vector<PrivilegedAccount> privileged;
    {
        Progress progress(std::string(o.fix ? "Checking and repairing " : "Checking ") + dn);
        found = CheckTree(dn, fixes, o.fix);
        // What a repair leaves is what a check finds afterwards.
        if (o.fix) {
            OrvStatus none;
            remaining = CheckTree(dn, none, false);
        }
        // Told, not repaired: where an account lives is the administrator's call, so it
        // leaves the exit code to the tree's own state.
        if (Failed(FindPrivilegedAccounts(trees, privileged), "tree check (privileged accounts)"))
            return kFailed;
    }
    // With --fix, a repair that failed is told by what the check after it still finds.
    OrvStatus const& left = o.fix ? remaining : found;
    for (unsigned i = 0; i < left.entries(); ++i)
        if (!IsProblem(left.index(i).getCode())) {
            Failed(left, "tree check");
            return kFailed;
        }
    if (o.json) {
        Json out = {{"dn", dn}};
        if (o.fix) {
            out["fixed"] = Records(fixes);
            out["failed"] = Records(found);
            out["remaining"] = Records(remaining);
        } else {
            out["problems"] = Records(found);
        }
        out["clean"] = left.entries() == 0;
        out["privileged"] = Json::array();
        for (PrivilegedAccount const& a : privileged)
            out["privileged"].push_back({{"account", a.account}, {"dn", a.dn}});
        WriteJson(out);
    } else {
        // Without --fix every record is a problem; with it, the records are the repairs that
        // failed, and the fixes are listed.
        PrintRecords(o.fix ? "failed" : "problem", found);
        PrintRecords("fixed", fixes);
        if (o.fix) PrintRecords("remaining", remaining);
        for (PrivilegedAccount const& a : privileged)
            Out(stdout, "privileged\t%s\t%s\n", a.account.c_str(), a.dn.c_str());
        if (left.entries() == 0)
            Out(stdout, "clean\n");
        else
            Out(stdout, "%u problem(s)%s\n", left.entries(), o.fix ? " remain" : "");
    }
    return left.entries() == 0 ? kOk : kNo;
}

int Report(ReportOptions const& o) {
    std::string dn = o.dn.empty() ? CurrentDomainDn() : o.dn;
    OrvRecordA lines;
    OrvStatus status;
    {
        Progress progress("Reading the tree");
        status = OrvTesk::reportTesk(O(dn), lines);
    }
    if (Failed(status, "tree report")) {
        // No single root there (127) is an answer; anything else a failure.
        for (unsigned i = 0; i < status.entries(); ++i)
            if (status.index(i).getCode() != 127) return kFailed;
        return kNo;
    }
    bool failedStep = false;
    Json rows = Json::array();
    for (unsigned i = 0; i < lines.entries(); ++i) {
        OrvRecord const& line = lines.index(i);
        int level = line.getCode() - 800;
        std::string message = S(line.getMsgString());
        // The instance's line starts with a line feed: a blank line before each instance.
        bool blank = !message.empty() && message[0] == '\n';
        if (blank) message.erase(0, 1);
        if (message.rfind("===>>>ERROR", 0) == 0) failedStep = true;
        std::string key = S(line.getKeyString());
        std::string value = S(line.getValueString());
        if (o.json) {
            rows.push_back({{"level", level}, {"text", message}, {"key", key}, {"value", value}});
            continue;
        }
        if (blank) Out(stdout, "\n");
        Out(stdout, "%s%s%s%s%s%s\n", std::string(4 * (level > 0 ? level : 0), ' ').c_str(),
            message.c_str(), key.empty() ? "" : ": ", key.c_str(), value.empty() ? "" : "  ",
            value.c_str());
    }
    if (o.json) WriteJson({{"dn", dn}, {"lines", rows}});
    return failedStep ? kFailed : kOk;
}

int Security(ReportOptions const& o) {
    std::string dn = o.dn.empty() ? CurrentDomainDn() : o.dn;
    int level = OrvTesk::evalTeskTarget(O(dn));
    OrvStringA lines;
    OrvStatus status;
    {
        Progress progress("Reading the entries");
        if (level <= 1) {
            status = OrvTesk::reportTeskTreeSecurity(O(dn), lines);
        } else {
            // A facility or an instance: the unit and the units below it.
            OrvString unit = O(dn);
            status = OrvTesk::reportTeskOUSecurity(unit, lines);
            OrvRecordA below;
            if (status.isOK() && level == 2) OrvTesk::queryTeskOU(O(dn), below);
            for (unsigned i = 0; i < below.entries(); ++i) {
                OrvString child = below.index(i).getValueString();
                OrvTesk::reportTeskOUSecurity(child, lines);
            }
        }
    }
    if (Failed(status, "tree security")) return NotFoundOrFailed(status);
    Json units = Json::array();
    for (unsigned i = 0; i < lines.entries(); ++i) {
        std::string line = S(lines.index(i));
        // The heading lines carry no line feed of their own, the entries' lines do.
        bool heading = line.rfind("-----DACL", 0) == 0;
        if (o.json) {
            // "-----DACL entries (N) for: DN"
            if (heading) {
                std::size_t open = line.find('('), close = line.find(')'), at = line.find(" for: ");
                units.push_back({{"dn", line.substr(at + 6)},
                                 {"entries", std::stoul(line.substr(open + 1, close - open - 1))},
                                 {"report", ""}});
            } else if (!units.empty()) {
                units.back()["report"] = units.back()["report"].get<std::string>() + line;
            }
            continue;
        }
        if (heading) line = (i ? "\n" : "") + line + "\n";
        OutLines(stdout, line);
    }
    if (o.json) WriteJson(units);
    return kOk;
}

// The question asked on the controlling terminal and answered there: true for "y" or
// "yes". No terminal, no answer: false.
bool Confirmed(std::string const& question) {
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    bool yes = false;
    if (::write(tty, question.data(), question.size()) == static_cast<ssize_t>(question.size())) {
        std::string answer;
        char c = 0;
        while (::read(tty, &c, 1) == 1 && c != '\n')
            answer += c;
        yes = answer == "y" || answer == "Y" || answer == "yes";
    }
    ::close(tty);
    return yes;
}

int Delete(DeleteOptions const& o) {
    if (int rc = TreeUnit("tree delete", o.dn); rc != kOk) return rc;
    if (!o.yes && !Confirmed("Delete " + o.dn + " and everything below it? [y/N] ")) {
        Out(stderr, "orvctl tree delete: nothing deleted (give --yes to delete without "
                    "being asked on a terminal)\n");
        return kFailed;
    }
    OrvStatus status;
    {
        Progress progress("Deleting " + o.dn);
        status = OrvTesk::deleteTeskOU(O(o.dn));
    }
    if (Failed(status, "tree delete")) return kFailed;
    Out(stdout, "deleted\t%s\n", o.dn.c_str());
    return kOk;
}

} // namespace

std::function<int()> AddTreeUpkeepCommands(CLI::App* tree) {
    auto check = std::make_shared<CheckOptions>();
    auto report = std::make_shared<ReportOptions>();
    auto security = std::make_shared<ReportOptions>();
    auto del = std::make_shared<DeleteOptions>();

    CLI::App* checkCmd = tree->add_subcommand(
        "check", "Check each unit's groups (there, domain local), their nesting and the Setup "
                 "group's entries on the unit; with --fix, repair what is wrong");
    checkCmd->add_option("DN", check->dn,
                         "A domain or container (its roots, facilities and instances), or a "
                         "unit (it and the units below it); default: the current domain");
    checkCmd->add_flag("--fix", check->fix, "Repair what is wrong, then check again");
    checkCmd->add_flag("--json", check->json,
                       "As JSON: the problems; with --fix the repairs made (fixed), the repairs "
                       "that failed (failed) and what a check finds afterwards (remaining)");
    checkCmd->footer("Exit codes: 0 clean (with --fix: clean after the repairs); 1 problems "
                     "found (with --fix: problems left that could not be repaired), or no tree "
                     "there; 2 the check could not run.");

    CLI::App* reportCmd =
        tree->add_subcommand("report", "The outline of the tree: root, facilities, instances "
                                       "and their groups; a failed step is shown in place");
    reportCmd->add_flag("--json", report->json, "The lines as JSON: level, text, key, value");
    reportCmd->add_option("DN", report->dn,
                          "A root, or where to find one (default: the current "
                          "domain)");

    CLI::App* securityCmd = tree->add_subcommand(
        "security", "The entries of the root groups on each unit's DACL, unit by unit");
    securityCmd->add_flag("--json", security->json,
                          "Per unit: its DN, the count of entries and their report");
    securityCmd->add_option("DN", security->dn,
                            "A root or where to find one (its whole tree), or a facility or "
                            "instance (it and the units below it); default: the current domain");

    CLI::App* deleteCmd = tree->add_subcommand(
        "delete", "Delete a unit of the tree with everything below it (asks on a terminal)");
    deleteCmd->add_option("DN", del->dn, "A root, facility or instance")->required();
    deleteCmd->add_flag("--yes", del->yes, "Do not ask");

    return [=] {
        if (checkCmd->parsed()) return Check(*check);
        if (reportCmd->parsed()) return Report(*report);
        if (securityCmd->parsed()) return Security(*security);
        if (deleteCmd->parsed()) return Delete(*del);
        return -1;
    };
}
