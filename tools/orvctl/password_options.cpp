#include "password_options.h"

#include <cstdio>

void AddPasswordOptions(CLI::App& command, PasswordOptions& options) {
    options.command = &command;
    command
        .add_option("--password-fd", options.source.fd,
                    "Read the password as one line from descriptor N (else: a prompt)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    // Taken only to be refused; CLI11 would repeat an unknown option's value in its error.
    command
        .add_option_function<std::string>(
            "--password", [&options](std::string const&) { options.onCommandLine = true; })
        ->group("");
    command.allow_extras();
}

bool CommandLineHoldsNoPassword(PasswordOptions const& options) {
    bool extras = options.command && !options.command->remaining().empty();
    if (!options.onCommandLine && !extras) return true;
    std::fprintf(stderr,
                 "orvctl %s: %s (not shown); a password is never taken from the command "
                 "line: use --password-fd N or the prompt\n",
                 options.command ? options.command->get_name().c_str() : "",
                 options.onCommandLine ? "--password given" : "unexpected arguments");
    return false;
}
