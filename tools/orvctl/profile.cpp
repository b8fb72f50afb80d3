// orvctl profile delete USER
#include "commands.h"
#include "objects.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Exit kOk on success. kNo when the last status record reports no user or no profile, otherwise
// kFailed. Failed has already printed every record.
int DeleteProfile(std::string const& user) {
    OrvStatus status = OrvTesk::deleteTESKProfile(O(user));
    if (status.isOK()) {
        Out(stdout, "deleted\tthe profile of %s\n", user.c_str());
        return kOk;
    }
    Failed(status, "profile delete");
    // No such user, or no profile of that user here (the platform's 2): not found.
    OrvRecord const& last = status.index(status.entries() - 1);
    // Only the last record is examined; it counts as not found when its code or its exact key text
    // matches.
    if (last.getCode() == 2 ||
        last.getKeyString() == "UserDN could not be found - Profile Deletion for the user failed")
        return kNo;
    return kFailed;
}

} // namespace

void AddProfileCommand(Commands& commands) {
    // Shared between the USER option and the action. `delete` is the only subcommand and one is
    // required, so the profile action always means delete.
    auto user = std::make_shared<std::string>();
    CLI::App* profile = commands.add("profile", "Users' local profiles on this machine",
                                     [user] { return DeleteProfile(*user); });
    profile->require_subcommand(1);
    CLI::App* del = profile->add_subcommand(
        "delete", "Delete a user's local profile on this machine (its folder under the state "
                  "directory, named by the user's SID)");
    del->add_option("USER", *user, "DOMAIN\\account, account@domain or a DN")->required();
}
