// orvctl tree members UNIT --kind config|setup|service [--json] [add|remove MEMBER]
// orvctl tree local-admin add|remove UNIT --kind config|setup|service
#include "tree_members.h"

#include "commands.h"
#include "member_rows.h"
#include "names.h"
#include "objects.h"
#include "progress.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Filled by the parser for tree members. When action is empty, Members lists instead of changing.
struct MembersOptions {
    std::string unit, action, member, kind;
    bool json = false;
};

struct LocalAdminOptions {
    std::string unit, kind;
};

// Shared by members and both local-admin subcommands. The check accepts the three words in any
// case, and its own description is cleared.
void AddKindOption(CLI::App* cmd, std::string& kind) {
    cmd->add_option("--kind", kind, "The unit's group: Config, Setup or Service (instances only)")
        ->required()
        ->type_name("config|setup|service")
        ->check(CLI::IsMember({"config", "setup", "service"}, CLI::ignore_case).description(""));
}

// The kind the option names (the check above let through only these).
TESKAD_SG Kind(std::string const& kind) {
    // Any word other than setup or service gives SG_CONFIG.
    return kind == "setup" ? SG_SETUP : kind == "service" ? SG_SERVICE : SG_CONFIG;
}

// The unit has a group of that kind: roots, facilities and instances have Config and Setup
// groups, only instances a Service group. Otherwise a usage error is reported.
bool HasGroup(char const* command, std::string const& unit, std::string const& kind) {
    // The level decides two things: below 1 is refused, and only level 3, an instance, may use the
    // Service group.
    int level = OrvTesk::evalTeskTarget(O(unit));
    if (level < 1) {
        Out(stderr, "orvctl %s: %s is not a unit of the product tree\n", command, unit.c_str());
        return false;
    }
    if (Kind(kind) == SG_SERVICE && level != 3) {
        Out(stderr, "orvctl %s: only an instance has a Service group\n", command);
        return false;
    }
    return true;
}

int List(MembersOptions const& o) {
    OrvRecordA users;
    OrvStatus status;
    {
        // The Progress object is scoped to the call alone, so it is gone before any error or row
        // is written.
        Progress progress("Listing the users of " + o.unit);
        status = OrvTesk::getTeskSGMembersUsers(O(o.unit), Kind(o.kind), users);
    }
    if (Failed(status, "tree members")) return NotFoundOrFailed(status);
    WriteMemberRows(users, o.json);
    return kOk;
}

int Change(MembersOptions const& o) {
    bool const add = o.action == "add";
    OrvString memberDn;
    // The member is resolved to a DN before the group is touched, so a member that cannot be found
    // changes nothing.
    OrvStatus status = Resolve(o.member, memberDn);
    if (status.isError()) {
        int rc = NotFoundOrFailed(status);
        // Only a kNo result gets the short not-found message; any other failure is reported in
        // full.
        if (rc == kNo)
            Out(stderr, "orvctl tree members: %s not found\n", o.member.c_str());
        else
            Failed(status, "tree members (finding the member)");
        return rc;
    }
    OrvString groupDn;
    {
        // An account made a moment ago may be retried for a while.
        Progress progress((add ? "Adding " : "Removing ") + o.member);
        if (add) {
            status = OrvTesk::addTeskSGMember(O(o.unit), Kind(o.kind), memberDn, groupDn);
        } else {
            status = OrvTesk::removeTeskSGMember(O(o.unit), Kind(o.kind), memberDn);
            // Removal yields no group DN, so the DN is formed afterwards, and only when the
            // removal succeeded, for the output line.
            if (status.isOK())
                status = OrvTesk::formSecurityGroupDN(O(o.unit), Kind(o.kind), groupDn);
        }
    }
    if (Failed(status, add ? "tree members add" : "tree members remove"))
        return NotFoundOrFailed(status);
    // One tab-separated line: the action, the member's DN and the group's DN.
    Out(stdout, "%s\t%s\t%s\n", add ? "added" : "removed", Text(memberDn), Text(groupDn));
    return kOk;
}

// The checks run in order: first the unit and kind, then a bare listing when no action is given.
// An action needs a member and is refused with --json, which only lists.
int Members(MembersOptions const& o) {
    if (!HasGroup("tree members", o.unit, o.kind)) return kFailed;
    if (o.action.empty()) return List(o);
    if (o.member.empty()) {
        Out(stderr, "orvctl tree members: %s needs a MEMBER\n", o.action.c_str());
        return kFailed;
    }
    if (o.json) {
        Out(stderr, "orvctl tree members: --json lists; it does not go with %s\n",
            o.action.c_str());
        return kFailed;
    }
    return Change(o);
}

int LocalAdmin(LocalAdminOptions const& o, bool add) {
    char const* const what = add ? "tree local-admin add" : "tree local-admin remove";
    if (!HasGroup(what, o.unit, o.kind)) return kFailed;
    OrvStatus status = add ? OrvTesk::addGroupLocalAdmin(O(o.unit), Kind(o.kind))
                           : OrvTesk::removeGroupLocalAdmin(O(o.unit), Kind(o.kind));
    if (Failed(status, what)) return NotFoundOrFailed(status);
    OrvString groupDn;
    // The group DN is formed after the change only to name it in the output line.
    OrvTesk::formSecurityGroupDN(O(o.unit), Kind(o.kind), groupDn);
    Out(stdout, "%s\t%s\n", add ? "added" : "removed", Text(groupDn));
    return kOk;
}

} // namespace

std::function<int()> AddTreeMemberCommands(CLI::App* tree) {
    // Each command's options live in a shared_ptr that the returned action captures. The fields
    // bound to the options therefore outlive this function until parsing fills them and the action
    // reads them.
    auto members = std::make_shared<MembersOptions>();
    CLI::App* membersCmd = tree->add_subcommand(
        "members", "The users in a unit's Config, Setup or Service group (direct members); with "
                   "add or remove MEMBER, a member joins or leaves the group (one already there, "
                   "or not there, is no error)");
    membersCmd->add_option("UNIT", members->unit, "The DN of a root, facility or instance")
        ->required();
    // ACTION and MEMBER are optional positionals: "members UNIT" lists, while "members UNIT add X"
    // changes the group.
    membersCmd->add_option("ACTION", members->action, "add or remove")
        ->check(CLI::IsMember({"add", "remove"}));
    membersCmd->add_option("MEMBER", members->member,
                           "A DN, principal name, DOMAIN\\account (or DOMAIN/account), an account "
                           "name of the current domain, or a GUID");
    AddKindOption(membersCmd, members->kind);
    membersCmd->add_flag("--json", members->json, "List as JSON");

    auto admin = std::make_shared<LocalAdminOptions>();
    CLI::App* adminCmd = tree->add_subcommand(
        "local-admin", "A unit's group in this machine's Administrators group: its members then "
                       "administer the machine");
    // Exactly one of add or remove must follow local-admin.
    adminCmd->require_subcommand(1);
    CLI::App* adminAdd = adminCmd->add_subcommand(
        "add", "Put the group into the Administrators group (one already there is no error)");
    CLI::App* adminRemove = adminCmd->add_subcommand(
        "remove", "Take the group out of the Administrators group (one not there is no error)");
    // Both subcommands bind the same LocalAdminOptions. Only one of them can be parsed in a run,
    // so they never overwrite each other.
    for (CLI::App* sub : {adminAdd, adminRemove}) {
        sub->add_option("UNIT", admin->unit, "The DN of a root, facility or instance")->required();
        AddKindOption(sub, admin->kind);
    }

    // Called after the command line is parsed. The subcommands are tried in this order.
    return [membersCmd, adminAdd, adminRemove, members, admin]() -> int {
        if (membersCmd->parsed()) return Members(*members);
        if (adminAdd->parsed()) return LocalAdmin(*admin, true);
        if (adminRemove->parsed()) return LocalAdmin(*admin, false);
        return -1;
    };
}
