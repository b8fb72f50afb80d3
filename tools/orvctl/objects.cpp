// orvctl add-ou PARENT NAME [--description TEXT]
// orvctl add-group PARENT NAME [--scope global|domain-local|universal] [--account NAME]
//                  [--description TEXT]
// orvctl rm DN [--tree] [--as ACCOUNT [--password-fd N]]
#include "commands.h"
#include "password_options.h"
#include "progress.h"
#include "report.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

struct AddOptions {
    std::string parent, name, description, account, scope = "global";
};

struct RmOptions {
    std::string dn, as;
    bool tree = false;
    PasswordOptions password;
};

OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

int Report(OrvStatus const& status, char const* what, std::string const& dn) {
    if (Failed(status, what)) return NotFoundOrFailed(status);
    std::printf("%s\n", dn.c_str());
    return kOk;
}

int AddOu(AddOptions const& o) {
    OrvString dn;
    dn.formDN(O(o.parent), O("OU"), O(o.name));
    return Report(OrvMan::addOU(O(o.parent), O(o.name), O(o.description)), "add-ou", Text(dn));
}

int AddGroup(AddOptions const& o) {
    static std::map<std::string, TESKAD_TYPE> const scopes = {
        {"global", TESKAD_TYPE_GROUP_GLOBAL},
        {"domain-local", TESKAD_TYPE_GROUP_DOMAINLOCAL},
        {"universal", TESKAD_TYPE_GROUP_UNIV}};
    OrvString dn;
    dn.formDN(O(o.parent), O("CN"), O(o.name));
    return Report(
        OrvMan::addSG(O(o.parent), O(o.name), O(o.description), O(o.account), scopes.at(o.scope)),
        "add-group", Text(dn));
}

int Rm(RmOptions const& o) {
    if (!CommandLineHoldsNoPassword(o.password)) return kFailed;
    if (!o.as.empty()) {
        Password password;
        if (!ReadPassword(o.password.source, password)) return kFailed;
        OrvStatus status;
        {
            Progress progress("Deleting " + o.dn);
            status = OrvMan::deleteDirectory(O(o.dn), O(o.as), OrvString(password.c_str()));
        }
        password.wipe();
        return Report(status, "rm", o.dn);
    }
    if (o.password.source.fd >= 0) {
        std::fprintf(stderr, "orvctl rm: --password-fd needs --as\n");
        return kFailed;
    }
    if (!o.tree) return Report(OrvMan::deleteObject(O(o.dn)), "rm", o.dn);
    OrvStatus status;
    {
        Progress progress("Deleting " + o.dn);
        status = OrvMan::deleteObjectTree(O(o.dn));
    }
    return Report(status, "rm", o.dn);
}

} // namespace

void AddObjectCommands(Commands& commands) {
    auto ou = std::make_shared<AddOptions>();
    CLI::App* addOu = commands.add("add-ou", "Create an organisational unit; prints its DN",
                                   [ou] { return AddOu(*ou); });
    addOu->add_option("PARENT", ou->parent, "DN of the container")->required();
    addOu->add_option("NAME", ou->name, "The unit's name (at most 64 characters)")->required();
    addOu->add_option("--description", ou->description, "Its description")->type_name("TEXT");

    auto group = std::make_shared<AddOptions>();
    CLI::App* addGroup = commands.add("add-group",
                                      "Create a security group; prints its DN (an existing group "
                                      "of that name there is success)",
                                      [group] { return AddGroup(*group); });
    addGroup->add_option("PARENT", group->parent, "DN of the container")->required();
    addGroup->add_option("NAME", group->name, "The group's name (at most 64 characters)")
        ->required();
    addGroup->add_option("--scope", group->scope, "global (default), domain-local or universal")
        ->check(CLI::IsMember({"global", "domain-local", "universal"}));
    addGroup
        ->add_option("--account", group->account,
                     "Its account name (default: its name; cut to 20 characters)")
        ->type_name("NAME");
    addGroup->add_option("--description", group->description, "Its description")->type_name("TEXT");

    auto rm = std::make_shared<RmOptions>();
    CLI::App* rmCmd = commands.add("rm",
                                   "Delete an object; with --tree or --as, with "
                                   "everything below it",
                                   [rm] { return Rm(*rm); });
    rmCmd->footer("With --as, the delete binds as that account; its password comes from "
                  "--password-fd N or a prompt without echo.");
    rmCmd->add_option("DN", rm->dn, "The object to delete")->required();
    rmCmd->add_flag("--tree", rm->tree, "Delete the object with everything below it");
    rmCmd->add_option("--as", rm->as, "Delete the subtree bound as this account")
        ->type_name("ACCOUNT");
    AddPasswordOptions(*rmCmd, rm->password);
}
