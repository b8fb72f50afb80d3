// orvctl local member add|remove GROUP MEMBER, local is-member, local is-admin,
// local admins-name, local sid, local right add|remove, local rights.
#include "json_output.h"
#include "local_commands.h"
#include "objects.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/OrvLocalAccounts.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// HRESULTs of the local groups that mean "no such group or account".
constexpr unsigned kGroupNotFound = 0x800708AC;
constexpr unsigned kNoSuchMember = 0x8007056B;

// One object is shared by member add and remove, is-member and is-admin; "local" takes exactly one
// subcommand, so only the one that runs fills it.
struct PairOptions {
    std::string group, member;
    bool json = false;
};

struct RightOptions {
    std::string account, right;
};

// Failed reports the status and decides success. A failure becomes kNo when any entry carries one
// of the listed codes, even beside other errors, and kFailed otherwise.
int StatusExit(OrvStatus const& status, char const* what) {
    if (!Failed(status, what)) return kOk;
    for (unsigned i = 0; i < status.entries(); ++i) {
        unsigned code = static_cast<unsigned>(status.index(i).getCode());
        if (code == kGroupNotFound || code == kNoSuchMember || code == 0x80070534 || code == 1332)
            return kNo;
    }
    return kFailed;
}

// "added" or "removed" is printed only when StatusExit gives kOk, with the member before the
// group.
int ChangeMember(PairOptions const& o, bool add) {
    OrvStatus status = add ? OrvMan::addLocalMember(O(o.group), O(o.member))
                           : OrvMan::removeLocalMember(O(o.group), O(o.member));
    int rc = StatusExit(status, add ? "local member add" : "local member remove");
    if (rc == kOk)
        Out(stdout, "%s\t%s %s\n", add ? "added" : "removed", o.member.c_str(), o.group.c_str());
    return rc;
}

// The answer alone decides the exit: kOk for yes and kNo for no; with --json the object keeps the
// keys in the order group, member, isMember.
int IsMember(PairOptions const& o) {
    bool member = OrvMan::isLocalMember(O(o.group), O(o.member));
    if (o.json)
        WriteJson({{"group", o.group}, {"member", o.member}, {"isMember", member}});
    else
        Out(stdout, "%s\n", member ? "yes" : "no");
    return member ? kOk : kNo;
}

// Without --group, the group is the library's name for the Administrators group; a failure to get
// it exits kFailed before any answer.
int IsAdmin(PairOptions const& o) {
    OrvString group = O(o.group);
    // The GROUP of member and is-member shares this field, but only is-admin runs here, so it is
    // empty unless --group was given.
    if (o.group.empty()) {
        OrvStatus status = OrvMan::getLocalAdministratorsGroupName(group);
        if (Failed(status, "local is-admin")) return kFailed;
    }
    bool admin = OrvMan::isLocalUserLocalAdministrator(group, O(o.member));
    Out(stdout, "%s\n", admin ? "yes" : "no");
    return admin ? kOk : kNo;
}

int AdminsName() {
    OrvString name;
    OrvStatus status = OrvMan::getLocalAdministratorsGroupName(name);
    if (Failed(status, "local admins-name")) return kFailed;
    Out(stdout, "%s\n", Text(name));
    return kOk;
}

// getSid hands back a SID buffer; on the success path its text is printed and the buffer is
// released with freeSid.
int Sid(std::string const& account) {
    void* sid = nullptr;
    OrvStatus status = OrvMan::getSid(O(account), sid);
    int rc = StatusExit(status, "local sid");
    if (rc != kOk) return rc;
    Out(stdout, "%s\n", OrvLocalAccounts::sidText(sid).c_str());
    OrvLocalAccounts::freeSid(sid);
    return kOk;
}

// Follows the same pattern as ChangeMember, with the right before the account in the output line.
int ChangeRight(RightOptions const& o, bool add) {
    OrvStatus status = OrvMan::updateLocalRights(O(o.account), O(o.right), add);
    int rc = StatusExit(status, add ? "local right add" : "local right remove");
    if (rc == kOk)
        Out(stdout, "%s\t%s %s\n", add ? "added" : "removed", o.right.c_str(), o.account.c_str());
    return rc;
}

// listRights returns a plain code, so failures go through LocalExit rather than StatusExit; JSON
// is an array of right names, and text is one name per line.
int Rights(std::string const& account, bool json) {
    std::vector<std::string> rights;
    unsigned long rc = OrvLocalAccounts::listRights(account, rights);
    if (rc != 0) return LocalExit(rc, "local rights");
    if (json) {
        WriteJson(Json(rights));
        return kOk;
    }
    for (auto const& r : rights)
        Out(stdout, "%s\n", r.c_str());
    return kOk;
}

} // namespace

void AddLocalSecurityCommands(CLI::App& local, LocalLeaves& leaves) {
    auto pair = std::make_shared<PairOptions>();
    CLI::App* member = local.add_subcommand("member", "Members of the local groups");
    member->require_subcommand(1);
    // One loop builds add and remove; each action captures its own add value, while both bind the
    // same PairOptions.
    for (bool add : {true, false}) {
        CLI::App* cmd = member->add_subcommand(
            add ? "add" : "remove",
            add ? "Add a member to a local group (one already there is no error)"
                : "Remove a member from a local group (one not there is no error)");
        cmd->add_option("GROUP", pair->group, "The local group")->required();
        cmd->add_option("MEMBER", pair->member, "DOMAIN/account, or a local user")->required();
        leaves.emplace_back(cmd, [pair, add] { return ChangeMember(*pair, add); });
    }

    CLI::App* isMember = local.add_subcommand(
        "is-member", "Whether an account is in a local group, directly or through one domain "
                     "group in it (exit 0 yes, 1 no)");
    isMember->add_option("GROUP", pair->group, "The local group")->required();
    isMember->add_option("MEMBER", pair->member, "DOMAIN/account, or a local user")->required();
    isMember->add_flag("--json", pair->json, "The answer as JSON");
    leaves.emplace_back(isMember, [pair] { return IsMember(*pair); });

    CLI::App* isAdmin = local.add_subcommand(
        "is-admin", "Whether a member of the local Administrators group (or --group) has the "
                    "account's name, without regard to case (exit 0 yes, 1 no)");
    isAdmin->add_option("ACCOUNT", pair->member, "An account name, without domain")->required();
    isAdmin->add_option("--group", pair->group, "Another local group")->type_name("NAME");
    leaves.emplace_back(isAdmin, [pair] { return IsAdmin(*pair); });

    // admins-name takes no arguments and so needs no shared storage.
    leaves.emplace_back(
        local.add_subcommand("admins-name", "The name of the local Administrators group"),
        [] { return AdminsName(); });

    // sid and rights bind the same account string; only the subcommand that runs fills it.
    auto account = std::make_shared<std::string>();
    CLI::App* sid = local.add_subcommand("sid", "The SID of an account as this machine names it");
    sid->add_option("ACCOUNT", *account, "DOMAIN\\account, BUILTIN\\group or a local name")
        ->required();
    leaves.emplace_back(sid, [account] { return Sid(*account); });

    auto right = std::make_shared<RightOptions>();
    CLI::App* rightCmd = local.add_subcommand("right", "Account rights of the local policy");
    rightCmd->require_subcommand(1);
    // As with member, the loop gives each of add and remove its own captured bool over one
    // RightOptions.
    for (bool add : {true, false}) {
        CLI::App* cmd = rightCmd->add_subcommand(
            add ? "add" : "remove",
            add ? "Give an account a right (SeServiceLogonRight, ...)"
                : "Take a right from an account (one it does not hold is no error)");
        cmd->add_option("ACCOUNT", right->account, "DOMAIN\\account or a local name")->required();
        cmd->add_option("RIGHT", right->right, "The right's name")->required();
        leaves.emplace_back(cmd, [right, add] { return ChangeRight(*right, add); });
    }

    // Kept separate from pair->json, which is-member uses.
    auto json = std::make_shared<bool>(false);
    CLI::App* rights = local.add_subcommand("rights", "The rights the local policy gives an "
                                                      "account");
    rights->add_option("ACCOUNT", *account, "DOMAIN\\account or a local name")->required();
    rights->add_flag("--json", *json, "As a JSON array");
    leaves.emplace_back(rights, [account, json] { return Rights(*account, *json); });
}
