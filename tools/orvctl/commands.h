#pragma once
// The command table: each command group registers its subcommands on the app together with
// what they run; main runs the one the command line chose.
#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Every command's exit code.
enum ExitCode : int {
    kOk = 0,     // done
    kNo = 1,     // the answer is "no": not found, problems found
    kFailed = 2, // a usage error, or the work failed
};

class Commands {
public:
    using Action = std::function<int()>;

    explicit Commands(CLI::App& app) : m_app(app) {}

    // A subcommand that runs `action` when the command line names it.
    CLI::App* add(std::string const& name, std::string const& description, Action action);
    // Runs the chosen subcommand, or `fallback` when the command line named none.
    int run(std::string const& fallback) const;

private:
    CLI::App& m_app;
    std::vector<std::pair<CLI::App*, Action>> m_actions;
};

// Every option of `app` and its subcommands that names something (a DN, an account, a file)
// refuses an empty value as a usage error, rather than falling back to a default unasked.
void RefuseEmptyNames(CLI::App& app);

void AddInfoCommands(Commands& commands);      // demo, info, version
void AddDomainCommands(Commands& commands);    // domains, find, name
void AddDirectoryCommands(Commands& commands); // ls, search
void AddJoinCommand(Commands& commands);       // join
void AddObjectCommands(Commands& commands);    // add ou|group|user, delete
void AddMemberCommands(Commands& commands);    // members, member, is-member
void AddCanCommand(Commands& commands);        // can
void AddAclCommands(Commands& commands);       // acl show, acl add, acl remove
void AddUserCommand(Commands& commands);       // user
void AddTreeCommands(Commands& commands);      // tree add|build|show|check|report|security|delete
void AddProfileCommand(Commands& commands);    // profile delete
void AddExpandCommand(Commands& commands);     // expand
void AddAuthCommand(Commands& commands);       // auth
void AddPasswordCommands(Commands& commands);  // password change|reset|generate
void AddAccountCommands(Commands& commands);   // account enable|disable|status, describe
// This machine's local security.
void AddLocalCommands(Commands& commands);           // local user|group|groups|member|is-member|...
void AddRegistryCommand(Commands& commands);         // registry grant
void AddInstanceSecurityCommand(Commands& commands); // local-security init|service
void AddServiceCommands(Commands& commands);         // service list|show|create|delete|start|...
