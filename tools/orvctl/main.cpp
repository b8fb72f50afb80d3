// orvctl: drives the library the way an administrator would.
#include "commands.h"

#include <orvlib/join.h>

#include <string>

int main(int argc, char** argv) {
    CLI::App app{"Drives orvlib the way an administrator would. Without a command: demo.",
                 "orvctl"};
    // Zero or one command is allowed; with none, parsing succeeds and the run below falls to
    // "demo".
    app.require_subcommand(0, 1);
    app.footer("Exit codes: 0 done; 1 no, not found or problems found; 2 usage error or failure.");
    // Usage errors get an "orvctl: " prefix and a pointer to --help.
    app.failure_message([](CLI::App const*, CLI::Error const& e) {
        return "orvctl: " + std::string(e.what()) + "\nRun with --help for more information.\n";
    });
    Commands commands(app);
    AddInfoCommands(commands);
    AddDomainCommands(commands);
    AddDirectoryCommands(commands);
    AddJoinCommand(commands);
    AddObjectCommands(commands);
    AddMemberCommands(commands);
    AddCanCommand(commands);
    AddAclCommands(commands);
    AddUserCommand(commands);
    AddTreeCommands(commands);
    AddProfileCommand(commands);
    AddExpandCommand(commands);
    AddAuthCommand(commands);
    AddPasswordCommands(commands);
    AddAccountCommands(commands);
    AddLocalCommands(commands);
    AddRegistryCommand(commands);
    AddInstanceSecurityCommand(commands);
    AddServiceCommands(commands);
    RefuseEmptyNames(app);
    try {
        app.parse(argc, argv);
    } catch (CLI::ParseError const& e) {
        // CLI11 prints the help (exit 0) or the error; any usage error exits with 2.
        return app.exit(e) == 0 ? kOk : kFailed;
    }
    // Called only after parsing succeeded, so help and usage errors return before it.
    orvlib_use_joined_directory();
    // "demo" names the command to run when none was given, as the app's description says.
    return commands.run("demo");
}
