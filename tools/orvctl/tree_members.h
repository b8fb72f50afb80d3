#pragma once
// orvctl tree members and tree local-admin: the members of a unit's product groups, and a
// group's place in this machine's Administrators group.
#include <CLI/CLI.hpp>

#include <functional>

// Registers the subcommands on `tree`; the returned action runs the one chosen, or returns
// -1 when none of them was.
std::function<int()> AddTreeMemberCommands(CLI::App* tree);
