// orvctl local user add|delete NAME, local group add|delete NAME, local groups [--json],
// local logon NAME, and the command tree that holds them.
#include "json_output.h"
#include "local_commands.h"
#include "objects.h"
#include "password_options.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/OrvLocalAccounts.h>

#include <cstdio>
#include <string>

namespace {

// One options object per password-taking subcommand, shared by its CLI11 bindings and its action.
struct NameOptions {
    std::string name;
    bool prompt = false;
    PasswordOptions password;
};

// Refuses a password on the command line, then demands exactly one source before reading it.
bool ReadGivenPassword(NameOptions const& o, char const* what, Password& password) {
    if (!CommandLineHoldsNoPassword(o.password)) return false;
    // Giving both sources or neither fails. With no --password-prompt and no --password-fd (fd
    // below 0), false == false, so it refuses. With --password-prompt alone, true != false lets it
    // through to ReadPassword.
    if (o.prompt == (o.password.source.fd >= 0)) {
        Out(stderr,
            "orvctl %s: give the password with one of --password-fd N and "
            "--password-prompt\n",
            what);
        return false;
    }
    return ReadPassword(o.password.source, password);
}

// Prints "added" only on success; LocalExit reports any failure and picks the exit code.
int AddUser(NameOptions const& o) {
    Password password;
    if (!ReadGivenPassword(o, "local user add", password)) return kFailed;
    unsigned long rc = OrvLocalAccounts::addUser(o.name, password.c_str());
    password.wipe();
    if (rc == 0) Out(stdout, "added\tuser %s\n", o.name.c_str());
    return LocalExit(rc, "local user add");
}

// Answers through the exit code: kOk with "authenticated", kNo with "refused", both on stdout; a
// refusal is an answer, not a failure.
int Logon(NameOptions const& o) {
    Password password;
    if (!ReadGivenPassword(o, "local logon", password)) return kFailed;
    OrvStatus status;
    // The text is copied into an OrvString for the call, and both copies are wiped: the source
    // before authenticating, the copy right after.
    OrvString secret(password.c_str());
    password.wipe();
    bool ok = OrvMan::authenticateLocalUser(O(o.name), secret, status);
    secret.wipe();
    if (ok) {
        Out(stdout, "authenticated\t%s\n", o.name.c_str());
        return kOk;
    }
    Out(stdout, "refused\t%s\n", o.name.c_str());
    return kNo;
}

// A listing failure exits through LocalExit before any output, so no partial JSON is written.
int Groups(bool json) {
    std::vector<OrvLocalGroup> groups;
    unsigned long rc = OrvLocalAccounts::listGroups(groups);
    if (rc != 0) return LocalExit(rc, "local groups");
    // JSON gives one array of groups, each with domain, name, sid and a members array of name and
    // sid; no groups gives an empty array.
    if (json) {
        Json out = Json::array();
        for (auto const& g : groups) {
            Json members = Json::array();
            for (auto const& m : g.members)
                members.push_back({{"name", m.name}, {"sid", m.sid}});
            out.push_back(
                {{"domain", g.domain}, {"name", g.name}, {"sid", g.sid}, {"members", members}});
        }
        WriteJson(out);
        return kOk;
    }
    // Text gives DOMAIN\name and the SID for each group, then each member indented by two spaces.
    for (auto const& g : groups) {
        Out(stdout, "%s\\%s\t%s\n", g.domain.c_str(), g.name.c_str(), g.sid.c_str());
        for (auto const& m : g.members)
            Out(stdout, "  %s\t%s\n", m.name.c_str(), m.sid.c_str());
    }
    return kOk;
}

// Adds a subcommand with a required NAME and the two password sources that ReadGivenPassword
// chooses between, all bound into o.
CLI::App* AddPasswordTaking(CLI::App& parent, char const* name, char const* description,
                            NameOptions& o, char const* what) {
    CLI::App* cmd = parent.add_subcommand(name, description);
    cmd->add_option("NAME", o.name, what)->required();
    cmd->add_flag("--password-prompt", o.prompt, "Ask for the password on the terminal");
    AddPasswordOptions(*cmd, o.password);
    cmd->footer("The password comes from --password-fd N or a prompt without echo, never from "
                "the command line.");
    return cmd;
}

} // namespace

// Any nonzero code is first reported on stderr with its number and the library's text for it.
int LocalExit(unsigned long code, char const* what) {
    if (code == 0) return kOk;
    Out(stderr, "orvctl: %s failed\n  %lu %s\n", what, code,
        OrvLocalAccounts::message(static_cast<DWORD>(code)).c_str());
    // A code in this list means the name was absent or already taken, which is an answer rather
    // than a failure.
    switch (code) {
    case 1332: // no account has that name
    case 1376: // no such local group
    case 2220: // no such group
    case 2221: // no such user
    case 2223: // the group exists
    case 2224: // the account exists
        return kNo;
    default:
        return kFailed;
    }
}

void AddLocalAccountCommands(CLI::App& local, LocalLeaves& leaves) {
    CLI::App* user = local.add_subcommand("user", "The machine's local users");
    user->require_subcommand(1);
    auto add = std::make_shared<NameOptions>();
    leaves.emplace_back(AddPasswordTaking(*user, "add", "Create a local user of this machine", *add,
                                          "The user's name (at most 20 characters)"),
                        [add] { return AddUser(*add); });
    // Each leaf has its own shared storage captured by its action, so bound values outlive this
    // function.
    auto del = std::make_shared<std::string>();
    CLI::App* userDelete = user->add_subcommand("delete", "Delete a local user; it leaves its "
                                                          "groups");
    userDelete->add_option("NAME", *del, "The user's name")->required();
    leaves.emplace_back(userDelete, [del] {
        unsigned long rc = OrvLocalAccounts::deleteUser(*del);
        if (rc == 0) Out(stdout, "deleted\tuser %s\n", del->c_str());
        return LocalExit(rc, "local user delete");
    });

    CLI::App* group = local.add_subcommand("group", "The machine's local groups");
    group->require_subcommand(1);
    // Add and delete bind the same string; "group" takes exactly one subcommand, so only one of
    // them fills it in a run.
    auto groupName = std::make_shared<std::string>();
    CLI::App* groupAdd = group->add_subcommand("add", "Create a local group of this machine");
    groupAdd->add_option("NAME", *groupName, "The group's name")->required();
    leaves.emplace_back(groupAdd, [groupName] {
        unsigned long rc = OrvLocalAccounts::addGroup(*groupName);
        if (rc == 0) Out(stdout, "added\tgroup %s\n", groupName->c_str());
        return LocalExit(rc, "local group add");
    });
    CLI::App* groupDelete =
        group->add_subcommand("delete", "Delete a local group (the built-in ones stay)");
    groupDelete->add_option("NAME", *groupName, "The group's name")->required();
    leaves.emplace_back(groupDelete, [groupName] {
        unsigned long rc = OrvLocalAccounts::deleteGroup(*groupName);
        if (rc == 0) Out(stdout, "deleted\tgroup %s\n", groupName->c_str());
        return LocalExit(rc, "local group delete");
    });

    auto json = std::make_shared<bool>(false);
    CLI::App* groups =
        local.add_subcommand("groups", "The local groups (built-in first by name) with members");
    groups->add_flag("--json", *json, "As a JSON array");
    leaves.emplace_back(groups, [json] { return Groups(*json); });

    // "logon" sits directly under "local", beside "user" and "group", not under either.
    auto logon = std::make_shared<NameOptions>();
    leaves.emplace_back(AddPasswordTaking(local, "logon",
                                          "Check a local user's password (an interactive logon)",
                                          *logon, "The local user's name"),
                        [logon] { return Logon(*logon); });
}

// Commands::add gets a single action for all of "local"; it runs whichever leaf CLI11 parsed.
void AddLocalCommands(Commands& commands) {
    auto leaves = std::make_shared<LocalLeaves>();
    CLI::App* local =
        commands.add("local", "This machine's local users, groups, rights and logons", [leaves] {
            // Leaves are checked in the order they were added, and the first parsed one runs;
            // "user" and "group" are not leaves, so their parsed state is never looked at.
            for (auto const& [leaf, action] : *leaves)
                if (leaf->parsed()) return action();
            // Reached only when no leaf was parsed; the cast keeps both returns one type, as a
            // deduced lambda return type requires.
            return static_cast<int>(kFailed);
        });
    local->require_subcommand(1);
    AddLocalAccountCommands(*local, *leaves);
    AddLocalSecurityCommands(*local, *leaves);
}
