// orvctl registry grant ACCOUNT_DN KEY
#include "commands.h"
#include "objects.h"
#include "report.h"
#include "text_output.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct GrantOptions {
    std::string dn, key;
};

// Exit kOk with a "granted" line on success. On failure, any record with code 2 makes it kNo;
// otherwise NotFoundOrFailed decides.
int Grant(GrantOptions const& o) {
    OrvStatus status = OrvMan::setRegistrySecurity(O(o.dn), O(o.key));
    if (Failed(status, "registry grant")) {
        // No such key (the platform's 2), or no such account: not found.
        for (unsigned i = 0; i < status.entries(); ++i)
            if (status.index(i).getCode() == 2) return kNo;
        return NotFoundOrFailed(status);
    }
    Out(stdout, "granted\tfull control of %s to %s\n", o.key.c_str(), o.dn.c_str());
    return kOk;
}

} // namespace

void AddRegistryCommand(Commands& commands) {
    // Shared with the action. `grant` is the only subcommand and one is required, so the registry
    // action always runs Grant.
    auto o = std::make_shared<GrantOptions>();
    CLI::App* registry = commands.add("registry", "Permissions on this machine's registry keys",
                                      [o] { return Grant(*o); });
    registry->require_subcommand(1);
    CLI::App* grant = registry->add_subcommand(
        "grant", "Give a directory account full control of a key, inherited by its subkeys; "
                 "the key's other entries stay");
    grant->add_option("ACCOUNT_DN", o->dn, "The account's DN")->required();
    // The key text is passed to the library exactly as typed.
    grant->add_option("KEY", o->key, "The key, as MACHINE\\Software\\...")->required();
}
