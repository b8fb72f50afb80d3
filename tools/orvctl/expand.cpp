// orvctl expand GROUP [--json]
//   every user of a group through its nesting (foreign principals and primary groups
//   included), with the groups by which each was reached
#include "commands.h"
#include "json_output.h"
#include "progress.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct ExpandOptions {
    std::string group;
    bool json = false;
};

// Joins the groups with " > " and appends markers: path G1, G2 reached through a primary group
// gives "G1 > G2 (primary group)".
std::string PathText(OrvExpandedUser const& u) {
    std::string text;
    for (OrvString const& group : u.path) {
        if (!text.empty()) text += " > ";
        text += Text(group);
    }
    if (u.primaryGroup) text += " (primary group)";
    if (u.foreign) text += " (foreign principal)";
    return text;
}

int Expand(ExpandOptions const& o) {
    std::vector<OrvExpandedUser> users;
    std::vector<OrvString> orphaned;
    OrvStatus status;
    {
        Progress progress("Expanding " + o.group);
        // The orphaned list collects foreign principals that belong to no trusted domain.
        status = OrvMan::expandGroup(OrvString(o.group.c_str()), users, &orphaned);
    }
    // An error status stops the command before anything is printed.
    if (status.isError()) {
        Failed(status, "expand");
        return NotFoundOrFailed(status);
    }
    // Sorting by DN with strcmp gives a byte-order, case-sensitive listing that is the same from
    // run to run.
    std::sort(users.begin(), users.end(), [](OrvExpandedUser const& a, OrvExpandedUser const& b) {
        return std::strcmp(Text(a.dn), Text(b.dn)) < 0;
    });
    // The orphans go to stderr in both modes; JSON also lists them under "orphaned".
    for (OrvString const& fsp : orphaned)
        Out(stderr, "orvctl: foreign principal of no trusted domain: %s\n", Text(fsp));
    if (o.json) {
        Json items = Json::array();
        for (OrvExpandedUser const& u : users) {
            Json path = Json::array();
            for (OrvString const& group : u.path)
                path.push_back(Text(group));
            items.push_back({{"dn", Text(u.dn)},
                             {"account", Text(u.account)},
                             {"guid", Text(u.guid)},
                             {"sid", Text(u.sid)},
                             {"path", path},
                             {"primaryGroup", u.primaryGroup},
                             {"foreign", u.foreign}});
        }
        Json orphans = Json::array();
        for (OrvString const& fsp : orphaned)
            orphans.push_back(Text(fsp));
        WriteJson({{"users", items}, {"orphaned", orphans}});
    } else {
        for (OrvExpandedUser const& u : users)
            Out(stdout, "%s\t%s\t%s\n", Text(u.account), Text(u.dn), PathText(u).c_str());
    }
    // Orphaned principals do not change the exit code.
    return kOk;
}

} // namespace

void AddExpandCommand(Commands& commands) {
    auto options = std::make_shared<ExpandOptions>();
    CLI::App* cmd = commands.add("expand",
                                 "Every user of a group through nested groups, foreign principals "
                                 "and primary groups, with the groups by which each was reached",
                                 [options] { return Expand(*options); });
    cmd->add_option("GROUP", options->group, "DN of the group")->required();
    cmd->add_flag("--json", options->json, "Write JSON");
}
