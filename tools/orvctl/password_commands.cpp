// orvctl password change DN | reset DN | generate
#include "commands.h"
#include "objects.h"
#include "password_options.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Options of `change` or `reset`; each subcommand gets its own instance.
struct PasswordCommandOptions {
    std::string dn;
    bool prompt = false;
    PasswordOptions password; // reset: its --password-fd; both: the refusal
    // `change` reads the old and new passwords through separate descriptor options, each with its
    // own prompt text. `reset` uses password.source instead.
    PasswordSource oldSource{-1, "--old-password-fd", "Old password: "};
    PasswordSource newSource{-1, "--new-password-fd", "New password: "};
};

// Reads one password from its descriptor, or from the terminal when --password-prompt allows.
bool Read(PasswordSource const& source, bool prompt, char const* command, Password& out) {
    // The terminal is used only with --password-prompt. For example, `change DN --new-password-fd
    // 3` without --password-prompt fails here on the old password before anything is read.
    if (source.fd < 0 && !prompt) {
        Out(stderr, "orvctl password %s: give it with %s N or --password-prompt\n", command,
            source.option);
        return false;
    }
    return ReadPassword(source, out);
}

// Same exit codes as ReportDn, but success prints "changed" and the DN, separated by a tab.
int Report(OrvStatus const& status, char const* what, std::string const& dn) {
    if (Failed(status, what)) return NotFoundOrFailed(status);
    Out(stdout, "changed\t%s\n", dn.c_str());
    return kOk;
}

int Change(PasswordCommandOptions const& o) {
    // Checked before any read, so a password on the command line stops `change` without prompting.
    if (!CommandLineHoldsNoPassword(o.password)) return kFailed;
    Password oldPassword, newPassword;
    // Evaluation stops at the first failure, so the new password is not read when the old one
    // fails. Both Password objects wipe themselves when destroyed.
    if (!Read(o.oldSource, o.prompt, "change", oldPassword) ||
        !Read(o.newSource, o.prompt, "change", newPassword))
        return kFailed;
    // The Password buffers are wiped as soon as the library strings are built. The library strings
    // are wiped once the call returns.
    OrvString oldText(oldPassword.c_str()), newText(newPassword.c_str());
    oldPassword.wipe();
    newPassword.wipe();
    OrvStatus status = OrvMan::changePassword(O(o.dn), oldText, newText);
    oldText.wipe();
    newText.wipe();
    return Report(status, "password change", o.dn);
}

int Reset(PasswordCommandOptions const& o) {
    Password newPassword;
    if (!ReadChosenPassword(o.password, o.prompt, "password reset", newPassword)) return kFailed;
    OrvString newText(newPassword.c_str());
    newPassword.wipe();
    // This two-argument changePassword is given no old password: it is the administrator's reset.
    OrvStatus status = OrvMan::changePassword(O(o.dn), newText);
    newText.wipe();
    return Report(status, "password reset", o.dn);
}

// The command's product: the one place the tool prints a password.
int Generate() {
    // The generated text goes only to stdout, and the library string is wiped after printing.
    OrvString password = OrvMan::generatePassword();
    Out(stdout, "%s\n", Text(password));
    password.wipe();
    return kOk;
}

} // namespace

void AddPasswordCommands(Commands& commands) {
    // Holds the `change` and `reset` subcommand pointers. The password action is built before them
    // and reads them only when it runs.
    struct Chosen {
        CLI::App* change = nullptr;
        CLI::App* reset = nullptr;
    };
    auto chosen = std::make_shared<Chosen>();
    auto change = std::make_shared<PasswordCommandOptions>();
    auto reset = std::make_shared<PasswordCommandOptions>();
    CLI::App* password = commands.add(
        "password", "Change or reset a user's password, or generate one", [chosen, change, reset] {
            // No pointer is kept for `generate`. Since exactly one subcommand is required, neither
            // `change` nor `reset` being parsed means `generate` was chosen.
            if (chosen->change->parsed()) return Change(*change);
            if (chosen->reset->parsed()) return Reset(*reset);
            return Generate();
        });
    password->require_subcommand(1);

    chosen->change = password->add_subcommand(
        "change", "Change a user's password, proving the old one; exit 1 when the user is not "
                  "found");
    chosen->change->footer("Each password comes from its descriptor option, or with "
                           "--password-prompt from a prompt without echo; never from the "
                           "command line.");
    chosen->change->add_option("DN", change->dn, "The user's DN")->required();
    AddPasswordFdOption(*chosen->change, change->oldSource,
                        "Read the old password as one line from descriptor N");
    AddPasswordFdOption(*chosen->change, change->newSource,
                        "Read the new password as one line from descriptor N");
    chosen->change->add_flag("--password-prompt", change->prompt,
                             "Ask on the terminal for each password without a descriptor");
    // `change` takes its descriptors from oldSource and newSource, so its `password` member is
    // used only for the refusal and its command pointer.
    RefusePasswordOnCommandLine(*chosen->change, change->password);

    chosen->reset = password->add_subcommand(
        "reset", "Set a user's password without the old one (an administrator's reset); exit 1 "
                 "when the user is not found");
    chosen->reset->footer("The password comes from --password-fd N or, with --password-prompt, "
                          "a prompt without echo; never from the command line.");
    chosen->reset->add_option("DN", reset->dn, "The user's DN")->required();
    chosen->reset->add_flag("--password-prompt", reset->prompt,
                            "Ask for the new password on the terminal");
    // Gives `reset` --password-fd through password.source, and sets up the refusal that
    // ReadChosenPassword checks first.
    AddPasswordOptions(*chosen->reset, reset->password);

    password->add_subcommand(
        "generate", "Print one generated password of 64 characters, as the library gives its "
                    "service accounts");
}
