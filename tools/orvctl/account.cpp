// orvctl account enable|disable|status DN [--json], orvctl describe DN TEXT
#include "commands.h"
#include "json_output.h"
#include "objects.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Registers orvctl account enable, disable and status, and orvctl describe. Parsed arguments land
// in option structs that the registered callbacks share. The account callback runs whichever
// subcommand was parsed. Each handler calls one OrvMan function, then either reports a failure
// through Failed and maps it with NotFoundOrFailed, or prints a tab-separated result line on
// stdout.
struct AccountOptions {
    std::string dn;
    bool json = false;
};

// `disable`: the library's flag, which means disabled.
int SetEnabled(std::string const& dn, bool disable) {
    char const* what = disable ? "account disable" : "account enable";
    OrvStatus status = OrvMan::setUserAccountEnabled(O(dn), disable ? 1 : 0);
    if (Failed(status, what)) return NotFoundOrFailed(status);
    Out(stdout, "%s\t%s\n", disable ? "disabled" : "enabled", dn.c_str());
    return kOk;
}

int Status(AccountOptions const& o) {
    bool enabled = false;
    OrvStatus status = OrvMan::isUserAccountEnabled(O(o.dn), enabled);
    if (Failed(status, "account status")) return NotFoundOrFailed(status);
    if (o.json)
        WriteJson({{"dn", o.dn}, {"enabled", enabled}});
    else
        Out(stdout, "%s\t%s\n", enabled ? "enabled" : "disabled", o.dn.c_str());
    // The exit code is the answer, kOk when enabled and kNo when disabled, as the help text of
    // status promises (1 for disabled).
    return enabled ? kOk : kNo;
}

int Describe(std::string const& dn, std::string const& text) {
    OrvStatus status = OrvMan::changeUserDescription(O(dn), O(text));
    if (Failed(status, "describe")) return NotFoundOrFailed(status);
    Out(stdout, "described\t%s\n", dn.c_str());
    return kOk;
}

} // namespace

void AddAccountCommands(Commands& commands) {
    struct Chosen {
        CLI::App* enable = nullptr;
        CLI::App* disable = nullptr;
    };
    // The options live in shared_ptrs that the callback captures and the CLI options write into,
    // so they outlive this function until the command runs.
    auto chosen = std::make_shared<Chosen>();
    auto enable = std::make_shared<AccountOptions>();
    auto disable = std::make_shared<AccountOptions>();
    auto status = std::make_shared<AccountOptions>();
    CLI::App* account =
        commands.add("account", "Enable or disable a user's account, or show whether it is enabled",
                     [chosen, enable, disable, status] {
                         if (chosen->enable->parsed()) return SetEnabled(enable->dn, false);
                         if (chosen->disable->parsed()) return SetEnabled(disable->dn, true);
                         // require_subcommand(1) makes exactly one subcommand present, so when
                         // neither enable nor disable was parsed it is status.
                         return Status(*status);
                     });
    account->require_subcommand(1);
    chosen->enable = account->add_subcommand("enable", "Enable the user's account");
    chosen->enable->add_option("DN", enable->dn, "The user's DN")->required();
    chosen->disable =
        account->add_subcommand("disable", "Disable the user's account: it can no longer log on");
    chosen->disable->add_option("DN", disable->dn, "The user's DN")->required();
    CLI::App* show = account->add_subcommand(
        "status", "Whether the user's account is enabled; exit 0 enabled, 1 disabled");
    show->add_option("DN", status->dn, "The user's DN")->required();
    show->add_flag("--json", status->json, "Write JSON");

    // first holds the DN and second the description; an empty TEXT is passed on as it is, which
    // clears the description.
    auto describe = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App* cmd =
        commands.add("describe", "Set a user's description (empty text clears it)",
                     [describe] { return Describe(describe->first, describe->second); });
    cmd->add_option("DN", describe->first, "The user's DN")->required();
    cmd->add_option("TEXT", describe->second, "The new description")->required();
}
