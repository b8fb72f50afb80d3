#pragma once
// The leaves of the "local" command tree: each subcommand with what it runs.
#include "commands.h"

#include <memory>
#include <utility>
#include <vector>

using LocalLeaves = std::vector<std::pair<CLI::App*, Commands::Action>>;

// local user add|delete, local group add|delete, local groups, local logon
void AddLocalAccountCommands(CLI::App& local, LocalLeaves& leaves);
// local member add|remove, is-member, is-admin, admins-name, sid, right add|remove, rights
void AddLocalSecurityCommands(CLI::App& local, LocalLeaves& leaves);
// The code a network-API or Win32 result gives: 0, 1 for "not found" or "already there", else 2.
int LocalExit(unsigned long code, char const* what);
