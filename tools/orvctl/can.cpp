// orvctl can USER configure|setup INSTANCE [--json]
//   "yes" (exit 0) or "no" (exit 1), and why: the local group or the product group path that
//   grants it, or "not a member"; a failure (the groups could not be read) exits 2
#include "commands.h"
#include "json_output.h"
#include "progress.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct CanOptions {
    std::string user, action, instance;
    bool json = false;
};

// Builds the library's string from a std::string's characters.
OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

int Can(CanOptions const& o) {
    // Any action other than "setup" means configure; the option's check admits only those two
    // words.
    TESKAD_SG const kind = o.action == "setup" ? SG_SETUP : SG_CONFIG;
    OrvString userDn;
    OrvStatus status = OrvMan::findUser(O(o.user), userDn);
    if (status.isError()) {
        // A user that cannot be found answers "no" with a short message; any other failure is
        // reported in full and exits 2.
        int rc = NotFoundOrFailed(status);
        if (rc == kNo)
            Out(stderr, "orvctl: can: %s not found\n", o.user.c_str());
        else
            Failed(status, "can");
        return rc;
    }
    // The local groups of this machine first, as the product asks.
    OrvString local;
    // For setup the local administrators group counts; its name is kept only when it could be read
    // and the user is a member.
    if (kind == SG_SETUP) {
        OrvString admins;
        if (OrvMan::getLocalAdministratorsGroupName(admins).isOK() &&
            OrvTeskInstance::IsUserMemberOfLocalAdminGroup(userDn))
            local = admins;
    } else if (OrvTeskInstance::IsUserMemberOfLocalConfigGroup(userDn)) {
        // For configure the local config group counts, named by a fixed string.
        local = OrvString("LumoConfig");
    }
    // A local group grants the right outright, so the instance is consulted only when none was
    // found.
    bool member = local.length() != 0;
    OrvTeskGrant grant;
    if (!member) {
        // The progress display lasts only for the instance's membership walk.
        Progress progress("Looking through the groups of " + o.instance);
        status = OrvTeskInstance::GetTeskInstance(O(o.instance))
                     ->ExplainMembership(userDn, kind, member, grant);
    }
    // When a local group answered, status still holds the user lookup's result, which was not an
    // error.
    if (Failed(status, "can")) return kFailed;
    std::string path;
    Json groups = Json::array();
    // The grant's groups are joined with " > " for text, ["A", "B"] giving "A > B", and kept as an
    // array for JSON.
    for (OrvString const& g : grant.path) {
        path += path.empty() ? "" : " > ";
        path += Text(g);
        groups.push_back(Text(g));
    }
    if (o.json) {
        // The reason is "local group" when a local group granted it, "group" for a membership
        // path, otherwise "not a member".
        Json answer = {{"allowed", member},
                       {"reason", local.length() ? "local group"
                                  : member       ? "group"
                                                 : "not a member"}};
        if (local.length()) answer["localGroup"] = Text(local);
        // The path and primaryGroup keys appear only when the grant has a path.
        if (!grant.path.empty()) {
            answer["path"] = groups;
            answer["primaryGroup"] = grant.primaryGroup;
        }
        WriteJson(answer);
    } else if (local.length()) {
        Out(stdout, "yes\tlocal group %s\n", Text(local));
    } else if (member) {
        // A grant through a primary group is marked after the path.
        Out(stdout, "yes\t%s%s\n", path.c_str(), grant.primaryGroup ? " (primary group)" : "");
    } else {
        Out(stdout, "no\tnot a member\n");
    }
    // Exit 0 means allowed and 1 not allowed; failures returned 2 above.
    return member ? kOk : kNo;
}

} // namespace

void AddCanCommand(Commands& commands) {
    auto o = std::make_shared<CanOptions>();
    CLI::App* cmd = commands.add(
        "can",
        "Whether USER may configure or set up INSTANCE (the product's question): prints yes "
        "(exit 0) or no (exit 1) and why: the local group, the group path that grants it, or "
        "\"not a member\"; a failure exits 2",
        [o] { return Can(*o); });
    // The name forms listed here are passed as given to the library's user lookup.
    cmd->add_option("USER", o->user, "DN, principal name, DOMAIN\\account or account name")
        ->required();
    cmd->add_option("ACTION", o->action, "configure or setup")
        ->required()
        ->check(CLI::IsMember({"configure", "setup"}));
    cmd->add_option("INSTANCE", o->instance, "DN of the instance unit")->required();
    cmd->add_flag("--json", o->json,
                  "Write JSON: {\"allowed\", \"reason\", \"localGroup\" or \"path\"}");
}
