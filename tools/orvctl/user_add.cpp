// orvctl add user PARENT CN [--account SAM] (--password-fd N | --password-prompt)
#include "objects.h"
#include "password_options.h"
#include "report.h"

#include <orvlib/OrvUser.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct UserOptions {
    std::string parent, cn, account;
    bool prompt = false;
    PasswordOptions password;
};

// The password is read before anything else. Failing to get one returns kFailed without touching
// the directory.
int AddUser(UserOptions const& o) {
    Password password;
    if (!ReadChosenPassword(o.password, o.prompt, "add user", password)) return kFailed;
    OrvUser user;
    user.m_commonName = O(o.cn);
    user.m_accountName = O(o.account);
    user.m_password = OrvString(password.c_str());
    // The local buffer is wiped as soon as user.m_password has been set from it.
    password.wipe();
    OrvStatus status = user.addUser(O(o.parent));
    // m_password is wiped after addUser whatever its status, so the plaintext is not kept while
    // the result is reported.
    user.m_password.wipe();
    // user.m_dn as it stands after addUser is what gets reported with the status.
    return ReportDn(status, "add user", Text(user.m_dn));
}

} // namespace

// The options are shared by CLI11 and the returned action. The caller runs that action only once
// parsing has chosen this subcommand.
std::pair<CLI::App*, Commands::Action> AddUserCommand(CLI::App& add) {
    auto o = std::make_shared<UserOptions>();
    CLI::App* cmd = add.add_subcommand(
        "user", "Create an enabled user account whose password does not expire; prints its DN");
    cmd->footer("Its display and logon names are CN, its principal name CN@<current domain>. "
                "The password comes from --password-fd N or a prompt without echo, never from "
                "the command line.");
    cmd->add_option("PARENT", o->parent, "DN of the container")->required();
    cmd->add_option("CN", o->cn, "Its common name (at most 64 characters)")->required();
    cmd->add_option("--account", o->account,
                    "Its account name (default: CN; cut to 20 characters, upper-cased)")
        ->type_name("SAM");
    cmd->add_flag("--password-prompt", o->prompt, "Ask for the password on the terminal");
    // The chosen password source is checked by ReadChosenPassword against these options and the
    // prompt flag.
    AddPasswordOptions(*cmd, o->password);
    return {cmd, [o] { return AddUser(*o); }};
}
