// orvctl join URL --domain DNS --user ACCOUNT [--ca-cert PEM] [--computer-name NAME]
//             [--allow-unverified-kdc] [--reuse-account] [--password-fd N]
// orvctl join embedded
#include "commands.h"
#include "password_options.h"
#include "text_output.h"

#include <orvlib/join.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Result code from orvlib_join_domain_ex that triggers the --reuse-account hint in Join.
constexpr int kErrorUserExists = 1316; // the computer account exists already

// CLI11 fills this from the command line, and Join reads it once after parsing.
struct JoinOptions {
    std::string url, domain, user, caCert, computerName;
    bool allowUnverifiedKdc = false;
    bool reuseAccount = false;
    PasswordOptions password;
};

// Reports the library's message on stdout when rc is zero and on stderr otherwise, and maps any
// nonzero rc to kFailed.
int Done(int rc, char const* message) {
    Out(rc ? stderr : stdout, "%s\n", message);
    return rc ? kFailed : kOk;
}

int Join(JoinOptions const& o) {
    // Checked before either branch, so even the embedded form refuses a password given on the
    // command line.
    if (!CommandLineHoldsNoPassword(o.password)) return kFailed;
    char message[1024] = {};
    if (o.url == "embedded") {
        if (!o.domain.empty() || !o.user.empty() || !o.caCert.empty() || !o.computerName.empty() ||
            o.allowUnverifiedKdc || o.reuseAccount || o.password.source.fd >= 0) {
            Out(stderr, "orvctl join embedded: takes no options\n");
            return kFailed;
        }
        // The embedded form leaves the domain instead of joining one.
        return Done(orvlib_leave_domain(message, sizeof message), message);
    }
    if (o.domain.empty() || o.user.empty()) {
        Out(stderr, "orvctl join: --domain and --user are required\n");
        return kFailed;
    }
    Password password;
    // The password is read only after the required options are checked, so a usage error asks for
    // nothing.
    if (!ReadPassword(o.password.source, password)) return kFailed;
    // An empty --ca-cert passes a null pointer, while an empty --computer-name passes an empty
    // string; the two flags OR into one bit set, so giving both passes both bits.
    int rc =
        orvlib_join_domain_ex(o.url.c_str(), o.domain.c_str(), o.user.c_str(), password.c_str(),
                              o.caCert.empty() ? nullptr : o.caCert.c_str(), o.computerName.c_str(),
                              (o.allowUnverifiedKdc ? ORVLIB_JOIN_ALLOW_UNVERIFIED_KDC : 0u) |
                                  (o.reuseAccount ? ORVLIB_JOIN_REUSE_ACCOUNT : 0u),
                              message, sizeof message);
    // Wiped right after the call and before any output, so the password lives no longer than the
    // join itself.
    password.wipe();
    // The hint comes on its own line before the library's message, and only when the account
    // exists and reuse was not asked for.
    if (rc == kErrorUserExists && !o.reuseAccount)
        Out(stderr, "orvctl join: give --reuse-account to take over the machine's existing "
                    "workstation account\n");
    return Done(rc, message);
}

} // namespace

void AddJoinCommand(Commands& commands) {
    // The options live in a shared object captured by the action, so the references CLI11 binds
    // below stay valid after this function returns.
    auto join = std::make_shared<JoinOptions>();
    CLI::App* cmd = commands.add(
        "join", "Use a real domain, or the embedded directory again (URL \"embedded\")",
        [join] { return Join(*join); });
    cmd->footer("The password comes from --password-fd N or a prompt without echo; never from "
                "the command line or the environment.");
    cmd->add_option("URL", join->url, "ldap://host or ldaps://host, or \"embedded\"")->required();
    cmd->add_option("--domain", join->domain, "The domain's DNS name")->type_name("DNS");
    cmd->add_option("--user", join->user, "The account to bind as")->type_name("ACCOUNT");
    cmd->add_option("--ca-cert", join->caCert, "The domain's CA certificate")->type_name("PEM");
    cmd->add_option("--computer-name", join->computerName,
                    "The machine's account in the domain (default: the host's short name)")
        ->type_name("NAME");
    cmd->add_flag("--allow-unverified-kdc", join->allowUnverifiedKdc,
                  "Should the machine keytab go missing, accept the KDC's word for a password "
                  "without verifying it (unsafe; off by default)");
    cmd->add_flag("--reuse-account", join->reuseAccount,
                  "Take over an existing workstation account of the machine's name (it gets a "
                  "new password; whoever used it loses it)");
    AddPasswordOptions(*cmd, join->password);
}
