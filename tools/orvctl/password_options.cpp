/*
 * Adds the password options to CLI11 subcommands and checks them after parsing. Registration
 * stores the command's pointer, adds a hidden --password whose callback only raises a flag, and
 * lets the command keep unknown arguments. CommandLineHoldsNoPassword later refuses when that flag
 * is set or remaining() is not empty. ReadChosenPassword adds the rule that exactly one source is
 * chosen, then reads.
 */
#include "password_options.h"
#include "text_output.h"

#include <cstdio>

void AddPasswordOptions(CLI::App& command, PasswordOptions& options) {
    AddPasswordFdOption(command, options.source,
                        "Read the password as one line from descriptor N (else: a prompt)");
    RefusePasswordOnCommandLine(command, options);
}

void AddPasswordFdOption(CLI::App& command, PasswordSource& source, std::string const& help) {
    // NonNegativeNumber keeps N at 0 or above, so fd stays -1 only when the option was absent.
    command.add_option(source.option, source.fd, help)
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
}

void RefusePasswordOnCommandLine(CLI::App& command, PasswordOptions& options) {
    options.command = &command;
    // Taken only to be refused; CLI11 would repeat an unknown option's value in its error.
    command
        .add_option_function<std::string>(
            "--password", [&options](std::string const&) { options.onCommandLine = true; })
        ->group("");
    // Unknown arguments are kept in remaining() instead of raising a parse error.
    command.allow_extras();
}

bool CommandLineHoldsNoPassword(PasswordOptions const& options) {
    bool extras = options.command && !options.command->remaining().empty();
    if (!options.onCommandLine && !extras) return true;
    Out(stderr,
        "orvctl %s: %s (not shown); a password is never taken from the command "
        "line: use --password-fd N or the prompt\n",
        options.command ? options.command->get_name().c_str() : "",
        options.onCommandLine ? "--password given" : "unexpected arguments");
    return false;
}

bool ReadChosenPassword(PasswordOptions const& options, bool prompt, char const* command,
                        Password& out) {
    if (!CommandLineHoldsNoPassword(options)) return false;
    // True when both or neither were given. For example, no prompt and fd -1 gives false == false,
    // which is refused; a prompt with fd 3 is refused the same way.
    if (prompt == (options.source.fd >= 0)) {
        Out(stderr,
            "orvctl %s: give the password with one of --password-fd N and "
            "--password-prompt\n",
            command);
        return false;
    }
    return ReadPassword(options.source, out);
}
