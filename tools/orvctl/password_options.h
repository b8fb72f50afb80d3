#pragma once
// The password options of every command that needs a password. A password typed on the
// command line (--password VALUE, or an argument the command does not take) is refused, and
// not repeated in the refusal.
#include "password.h"

#include <CLI/CLI.hpp>

struct PasswordOptions {
    PasswordSource source;
    bool onCommandLine = false;
    CLI::App* command = nullptr;
};

// Adds --password-fd N to `command`.
void AddPasswordOptions(CLI::App& command, PasswordOptions& options);

// False, with the reason on stderr, when the command line may hold a password.
bool CommandLineHoldsNoPassword(PasswordOptions const& options);
