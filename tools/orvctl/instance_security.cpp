// orvctl local-security init|service INSTANCE
//   the instance's Config group gets full control of the product's registry key (init), its
//   Service group of the maker's key (service)
#include "commands.h"
#include "objects.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

int Grant(std::string const& instance, bool service) {
    char const* const what = service ? "local-security service" : "local-security init";
    OrvStatus status = service ? OrvTesk::setServiceTeskLocalSecurity(O(instance))
                               : OrvTesk::initTeskLocalSecurity(O(instance));
    if (!Failed(status, what)) {
        Out(stdout, "granted\tfull control of %s to the %s group of %s\n",
            service ? "MACHINE\\SOFTWARE\\VELCOR SYSTEMS, INC."
                    : "MACHINE\\SOFTWARE\\VELCOR SYSTEMS, INC.\\TESK",
            service ? "Service" : "Config", instance.c_str());
        return kOk;
    }
    // A DN that is no instance is the caller's mistake.
    if (status.index(0).getCode() == ORV_ERR_LOCAL_SECURITY_TARGET) return kFailed;
    // No such key (the platform's 2): the product's installation makes it.
    for (unsigned i = 0; i < status.entries(); ++i)
        if (status.index(i).getCode() == 2) {
            Out(stderr, "orvctl %s: the key is not on this machine; is the product installed?\n",
                what);
            return kNo;
        }
    return NotFoundOrFailed(status);
}

} // namespace

void AddInstanceSecurityCommand(Commands& commands) {
    auto instance = std::make_shared<std::string>();
    auto service = std::make_shared<CLI::App*>(nullptr);
    CLI::App* cmd =
        commands.add("local-security", "A product instance's rights on this machine's registry",
                     [instance, service] { return Grant(*instance, (*service)->parsed()); });
    cmd->require_subcommand(1);
    CLI::App* init = cmd->add_subcommand(
        "init", "Give the instance's Config group full control of the product's key, "
                "MACHINE\\SOFTWARE\\VELCOR SYSTEMS, INC.\\TESK, inherited by its subkeys");
    *service = cmd->add_subcommand(
        "service", "Give the instance's Service group full control of the maker's key, "
                   "MACHINE\\SOFTWARE\\VELCOR SYSTEMS, INC., inherited by its subkeys");
    for (CLI::App* sub : {init, *service})
        sub->add_option("INSTANCE", *instance, "The instance's DN")->required();
}
