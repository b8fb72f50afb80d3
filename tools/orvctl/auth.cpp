// orvctl auth NAME [--domain DNS_OR_DN] (--password-fd N | --password-prompt)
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

// The hex literal is above INT_MAX and so unsigned; it is cast to int to be compared with a status
// entry's code.
constexpr int kLogonFailure = static_cast<int>(0x8007052E);

struct AuthOptions {
    std::string name, domain;
    bool prompt = false;
    PasswordOptions password;
};

// Whether the status says only that the credentials were refused.
bool Refused(OrvStatus const& status) {
    // Only the last entry of the status is checked; an empty status is never a refusal.
    return status.entries() != 0 && status.index(status.entries() - 1).getCode() == kLogonFailure;
}

int Authenticate(AuthOptions const& o) {
    Password password;
    // The password comes from a descriptor or a prompt; when neither yields one the command fails
    // with 2.
    if (!ReadChosenPassword(o.password, o.prompt, "auth", password)) return kFailed;
    OrvString secret(password.c_str());
    // The plain copy is wiped as soon as the library string holds it, and that string is wiped
    // right after the call, whatever its result.
    password.wipe();
    OrvStatus status = OrvMan::authenticateUser(O(o.name), secret, O(o.domain));
    secret.wipe();
    // Three outcomes: accepted exits 0, a refusal exits 1 on stdout, any other failure is reported
    // and exits 2.
    if (status.isOK()) {
        Out(stdout, "authenticated\t%s\n", o.name.c_str());
        return kOk;
    }
    if (Refused(status)) {
        Out(stdout, "refused\t%s\n", o.name.c_str());
        return kNo;
    }
    Failed(status, "auth");
    return kFailed;
}

} // namespace

void AddAuthCommand(Commands& commands) {
    // The options live in a shared object captured by the action, so the values CLI11 parses into
    // stay valid after this function returns.
    auto o = std::make_shared<AuthOptions>();
    CLI::App* cmd = commands.add(
        "auth", "Check a domain user's password; exit 0 when it is good, 1 when it is refused",
        [o] { return Authenticate(*o); });
    cmd->footer("The password comes from --password-fd N or a prompt without echo, never from "
                "the command line.");
    cmd->add_option("NAME", o->name,
                    "account@domain, DOMAIN\\account (or DOMAIN/account), \\account or an "
                    "account name of the current domain")
        ->required();
    cmd->add_option("--domain", o->domain,
                    "The user's domain, a DNS name or a DN (default: from the name)")
        ->type_name("DNS_OR_DN");
    cmd->add_flag("--password-prompt", o->prompt, "Ask for the password on the terminal");
    AddPasswordOptions(*cmd, o->password);
}
