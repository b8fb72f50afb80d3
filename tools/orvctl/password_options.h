#pragma once
// The password options of every command that needs a password. A password typed on the
// command line (--password VALUE, or an argument the command does not take) is refused, and
// not repeated in the refusal.
#include "password.h"

#include <CLI/CLI.hpp>

#include <string>

struct PasswordOptions {
    PasswordSource source;
    bool onCommandLine = false;
    CLI::App* command = nullptr;
};

// Adds --password-fd N to `command`, and refuses a password on its command line.
void AddPasswordOptions(CLI::App& command, PasswordOptions& options);
// Adds `source.option` N to `command`: one more password's descriptor.
void AddPasswordFdOption(CLI::App& command, PasswordSource& source, std::string const& help);
// Refuses a password on the command line of `command` (see CommandLineHoldsNoPassword).
void RefusePasswordOnCommandLine(CLI::App& command, PasswordOptions& options);

// False, with the reason on stderr, when the command line may hold a password.
bool CommandLineHoldsNoPassword(PasswordOptions const& options);

// The password of a command with --password-fd N and --password-prompt: exactly one of them
// must be given and none on the command line. False, with the reason on stderr, otherwise.
bool ReadChosenPassword(PasswordOptions const& options, bool prompt, char const* command,
                        Password& out);
