#include "platform/wiring/defaults.h"

#include "platform/ads/environment.h"
#include "platform/embedded/embedded.h"
#include "platform/ldap/ldap_directory.h"
#include "platform/machine/state_dir.h"
#include "platform/sspi/kdc_config.h"
#include "platform/sspi/ntlm_package.h"
#include "platform/wiring/join.h"
#include "platform/wiring/join_record.h"
#include "platform/wiring/kdc_locator.h"
#include "platform/wiring/service_logon.h"

#include <mutex>

namespace wiring {

namespace {

// A machine that was never joined is the demo world's: ORVHOST, joined to CORP, running as
// CORP\orvsvc.
ads::JoinRecord DemoJoin() {
    return {"ORVHOST", "corp.example.test", "CORP", "CORP\\orvsvc", MachineDomainSid()};
}

constexpr char kDirectoryStore[] = "directory.db";

// The embedded directory of the state directory (the demo world when fresh).
std::shared_ptr<dirsvc::Directory> DefaultDirectory() {
    std::string dir;
    if (GetStateDirectory(dir) != 0) return nullptr;
    return OpenStateDirectory(dir, nullptr);
}

// The join record decides, in every process, from the first directory operation on. One that
// cannot be read gives no directory rather than the demo world in a joined machine's place.
std::shared_ptr<dirsvc::Directory> MachineDirectory() {
    std::optional<JoinRecordData> data;
    if (ReadJoinRecord(data) != 0) return nullptr;
    return data ? OpenJoinedDirectory(nullptr) : DefaultDirectory();
}

std::optional<ads::JoinRecord> MachineJoinRecord() {
    std::optional<JoinRecordData> data;
    if (ReadJoinRecord(data) != 0) return std::nullopt;
    return data ? JoinedRecordOf(*data) : DemoJoin();
}

} // namespace

std::shared_ptr<dirsvc::Directory> OpenStateDirectory(std::string const& state,
                                                      std::string* error) {
    std::string const path = state + "/" + kDirectoryStore;
    embedded::EmbeddedOptions options;
    options.freshIsDamage = StoreWasInUse(state, kDirectoryStore);
    if (options.freshIsDamage && IsEmptyFile(path)) {
        if (error) *error = "the directory store " + path + " is empty or gone, but was in use";
        return nullptr;
    }
    auto directory = OpenEmbeddedDirectory(path, options, error);
    if (directory && MarkStoreInUse(state, kDirectoryStore) != 0) {
        if (error) *error = "cannot mark the directory store in use in " + state;
        return nullptr;
    }
    return directory;
}

void InstallPlatform() {
    static std::once_flag once;
    std::call_once(once, [] {
        embedded::RegisterEmbeddedScheme();
        ldapdir::RegisterLdapSchemes();
        RegisterSecur32Module();
        ads::SetDefaultSources(MachineDirectory, MachineJoinRecord);
        krb::SetKdcSource(JoinedKdcs);
        InstallServiceLogon();
    });
}

} // namespace wiring
