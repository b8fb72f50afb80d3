#pragma once
// orvctl tree check|report|security|delete: looking after a tree that is built.
#include <CLI/CLI.hpp>

#include <functional>
#include <string>

// The current domain's DN, spelled as its DNS name is.
std::string CurrentDomainDn();

// Registers the subcommands on `tree`; the returned action runs the one chosen, or returns
// -1 when none of them was.
std::function<int()> AddTreeUpkeepCommands(CLI::App* tree);
