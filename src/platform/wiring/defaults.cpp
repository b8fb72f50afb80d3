#include "platform/wiring/defaults.h"

#include "platform/ads/environment.h"
#include "platform/embedded/embedded.h"
#include "platform/ldap/ldap_directory.h"
#include "platform/machine/state_dir.h"
#include "platform/sspi/ntlm_package.h"

#include <mutex>

namespace wiring {

namespace {

// Until the machine store publishes its join record, a machine with no other set-up is the
// demo world's: ORVHOST, joined to CORP, running as CORP\orvsvc.
ads::JoinRecord DemoJoin() {
    return {"ORVHOST", "corp.example.test", "CORP", "CORP\\orvsvc",
            "S-1-5-21-1468111362-2541016851-2960512203"};
}

// The embedded directory of the state directory (the demo world when fresh).
std::shared_ptr<dirsvc::Directory> DefaultDirectory() {
    std::string dir;
    if (GetStateDirectory(dir) != 0) return nullptr;
    return OpenEmbeddedDirectory(dir + "/directory.db");
}

} // namespace

void InstallPlatform() {
    static std::once_flag once;
    std::call_once(once, [] {
        embedded::RegisterEmbeddedScheme();
        ldapdir::RegisterLdapSchemes();
        RegisterSecur32Module();
        ads::SetDefaultSources(DefaultDirectory, DemoJoin);
    });
}

} // namespace wiring
