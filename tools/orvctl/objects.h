#pragma once
// Pieces the object commands share: `add ou|group` and `delete` (objects.cpp) and
// `add user` (user_add.cpp).
#include "commands.h"

#include <orvlib/orvlib.h>

#include <string>
#include <utility>

OrvString O(std::string const& s);

// Reports a failed status (exit 1 or 2), or prints the DN (exit 0).
int ReportDn(OrvStatus const& status, char const* what, std::string const& dn);

// Adds `user` under `add`; returns it with what it runs.
std::pair<CLI::App*, Commands::Action> AddUserCommand(CLI::App& add);
