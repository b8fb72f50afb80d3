// orvctl members GROUP [--users|--groups] [--json]
//   the direct security members: name, DN, kind and principal name, one line each
// orvctl member add|remove GROUP MEMBER
// orvctl is-member MEMBER GROUP [--json]
//   "yes" (exit 0) or "no" (exit 1): directly, through nested groups or the primary group;
//   a member or group that is not there is 1 with a message, a failure 2
#include "commands.h"
#include "json_output.h"
#include "member_rows.h"
#include "progress.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct ListOptions {
    std::string group;
    bool users = false, groups = false, json = false;
};

struct ChangeOptions {
    std::string group, member;
};

struct QuestionOptions {
    std::string member, group;
    bool json = false;
};

OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

int List(ListOptions const& o) {
    TESKAD_TYPE type = o.users    ? TESKAD_TYPE_USER
                       : o.groups ? TESKAD_TYPE_GROUP_ANY
                                  : TESKAD_TYPE_ANY;
    OrvRecordA members;
    OrvStatus status;
    {
        Progress progress("Listing " + o.group);
        status = OrvMan::getSGMembers(O(o.group), type, members);
    }
    // A failed listing shows in text what it reached, and no JSON document.
    if (!o.json || status.isOK()) WriteMemberRows(members, o.json);
    PrintErrors(status);
    return status.isError() ? NotFoundOrFailed(status) : kOk;
}

int Change(ChangeOptions const& o, bool add) {
    OrvStatus status;
    {
        // An account made a moment ago may be retried for a while.
        Progress progress((add ? "Adding " : "Removing ") + o.member);
        status = add ? OrvMan::addSGMember(O(o.group), O(o.member))
                     : OrvMan::removeSGMember(O(o.group), O(o.member));
    }
    if (Failed(status, add ? "member add" : "member remove")) return NotFoundOrFailed(status);
    return kOk;
}

int IsMember(QuestionOptions const& o) {
    // A member that is not there is no member of anything: not found, not "no".
    TESKAD_TYPE kind = TESKAD_TYPE_NONE;
    OrvStatus status = OrvMan::objectType(O(o.member), kind);
    if (status.isError()) {
        int rc = NotFoundOrFailed(status);
        if (rc == kNo)
            Out(stderr, "orvctl: is-member: %s not found\n", o.member.c_str());
        else
            Failed(status, "is-member");
        return rc;
    }
    bool member = false;
    {
        Progress progress("Looking through " + o.group);
        status = OrvMan::isSGMember(O(o.member), O(o.group), member);
    }
    if (Failed(status, "is-member")) return NotFoundOrFailed(status);
    if (o.json)
        WriteJson({{"member", member}});
    else
        Out(stdout, "%s\n", member ? "yes" : "no");
    return member ? kOk : kNo;
}

} // namespace

void AddMemberCommands(Commands& commands) {
    auto list = std::make_shared<ListOptions>();
    CLI::App* listCmd = commands.add(
        "members", "The direct members of a security group: name, DN, kind and principal name",
        [list] { return List(*list); });
    listCmd->add_option("GROUP", list->group, "DN of the group")->required();
    CLI::Option* users = listCmd->add_flag("--users", list->users, "Only users");
    listCmd->add_flag("--groups", list->groups, "Only security groups")->excludes(users);
    listCmd->add_flag("--json", list->json, "Write JSON");

    auto change = std::make_shared<ChangeOptions>();
    // The action asks which of the two subcommands ran; they are made after it.
    auto adding = std::make_shared<CLI::App*>(nullptr);
    CLI::App* memberCmd =
        commands.add("member", "Add a member to a group or remove it",
                     [change, adding] { return Change(*change, (*adding)->parsed()); });
    memberCmd->require_subcommand(1);
    CLI::App* addCmd = memberCmd->add_subcommand(
        "add", "Add MEMBER (a DN, of this forest or a trusted one) to GROUP; one already "
               "there is success");
    CLI::App* removeCmd = memberCmd->add_subcommand(
        "remove", "Remove MEMBER from GROUP; one that is not a member is success");
    *adding = addCmd;
    for (CLI::App* sub : {addCmd, removeCmd}) {
        sub->add_option("GROUP", change->group, "DN of the group")->required();
        sub->add_option("MEMBER", change->member, "DN of the member")->required();
    }

    auto question = std::make_shared<QuestionOptions>();
    CLI::App* isCmd = commands.add("is-member",
                                   "Whether MEMBER is in GROUP, directly, through nested groups "
                                   "or as its primary group: prints yes (exit 0) or no (exit 1); "
                                   "a member or group not found exits 1, a failure 2",
                                   [question] { return IsMember(*question); });
    isCmd->add_option("MEMBER", question->member, "DN of the member")->required();
    isCmd->add_option("GROUP", question->group, "DN of the group")->required();
    isCmd->add_flag("--json", question->json, "Write JSON: {\"member\": true|false}");
}
