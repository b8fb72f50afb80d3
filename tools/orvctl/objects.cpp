// orvctl add ou PARENT NAME [--description TEXT]
// orvctl add group PARENT NAME [--scope global|domainlocal|universal] [--account SAM]
//                  [--description TEXT]
// orvctl add user ... (user_add.cpp)
// orvctl delete DN [--tree] [--as ACCOUNT [--password-fd N]]
#include "objects.h"
#include "commands.h"
#include "password_options.h"
#include "progress.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Options of one `add ou` or `add group` run, filled by CLI11 while it parses. Scope starts as
// "global"; `add ou` leaves scope and account unused.
struct AddOptions {
    std::string parent, name, description, account, scope = "global";
};

// Options of `delete`. An empty `as` means the delete runs under the tool's own binding, `tree`
// chooses a subtree delete, and `password` holds the descriptor and the state of the command-line
// refusal.
struct DeleteOptions {
    std::string dn, as;
    bool tree = false;
    PasswordOptions password;
};

int AddOu(AddOptions const& o) {
    OrvString dn;
    // The DN is formed here only to print it on success. addOU itself is given the parent and the
    // name separately.
    dn.formDN(O(o.parent), O("OU"), O(o.name));
    return ReportDn(OrvMan::addOU(O(o.parent), O(o.name), O(o.description)), "add ou", Text(dn));
}

int AddGroup(AddOptions const& o) {
    // Maps the --scope word to the library's group type. CLI11's IsMember check on --scope admits
    // only these three words, so at() always finds the word it is given.
    static std::map<std::string, TESKAD_TYPE> const scopes = {
        {"global", TESKAD_TYPE_GROUP_GLOBAL},
        {"domainlocal", TESKAD_TYPE_GROUP_DOMAINLOCAL},
        {"universal", TESKAD_TYPE_GROUP_UNIV}};
    OrvString dn;
    dn.formDN(O(o.parent), O("CN"), O(o.name));
    return ReportDn(
        OrvMan::addSG(O(o.parent), O(o.name), O(o.description), O(o.account), scopes.at(o.scope)),
        "add group", Text(dn));
}

int Delete(DeleteOptions const& o) {
    // This check comes first, so a password typed as --password or as a stray argument is refused
    // before any prompt or directory call.
    if (!CommandLineHoldsNoPassword(o.password)) return kFailed;
    // With --as, this path is taken whether or not --tree was given. It always reads a password
    // and always calls deleteDirectory.
    if (!o.as.empty()) {
        Password password;
        if (!ReadPassword(o.password.source, password)) return kFailed;
        OrvStatus status;
        {
            // The braces end Progress before ReportDn prints, so its destructor clears the status
            // line first.
            Progress progress("Deleting " + o.dn);
            status = OrvMan::deleteDirectory(O(o.dn), O(o.as), OrvString(password.c_str()));
        }
        // Wiped as soon as the call returns; the Password destructor would also wipe it on any
        // other return.
        password.wipe();
        return ReportDn(status, "delete", o.dn);
    }
    // Only reached without --as. A descriptor would have no use here, so it is rejected rather
    // than ignored.
    if (o.password.source.fd >= 0) {
        Out(stderr, "orvctl delete: --password-fd needs --as\n");
        return kFailed;
    }
    // Without --tree, only the single object is deleted and no progress line is shown.
    if (!o.tree) return ReportDn(OrvMan::deleteObject(O(o.dn)), "delete", o.dn);
    OrvStatus status;
    {
        Progress progress("Deleting " + o.dn);
        status = OrvMan::deleteObjectTree(O(o.dn));
    }
    return ReportDn(status, "delete", o.dn);
}

} // namespace

// Builds the library's string from the C string of `s`. Every option value the object commands
// pass to the library goes through here.
OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

// Exit kOk after printing the DN on stdout. Otherwise Failed writes the records to stderr, and
// NotFoundOrFailed chooses kNo or kFailed.
int ReportDn(OrvStatus const& status, char const* what, std::string const& dn) {
    if (Failed(status, what)) return NotFoundOrFailed(status);
    Out(stdout, "%s\n", dn.c_str());
    return kOk;
}

void AddObjectCommands(Commands& commands) {
    // `add` runs whichever of its kinds the command line named.
    auto kinds = std::make_shared<std::vector<std::pair<CLI::App*, Commands::Action>>>();
    CLI::App* add =
        commands.add("add", "Create a unit, a security group or a user; prints its DN", [kinds] {
            // Exactly one subcommand is required, so the first parsed kind is the one the user
            // named. kFailed is only a fallback.
            for (auto const& [kind, action] : *kinds)
                if (kind->parsed()) return action();
            return static_cast<int>(kFailed);
        });
    add->require_subcommand(1);

    // Each kind owns its own options object, captured by its lambda, so the values of ou and group
    // never mix.
    auto ou = std::make_shared<AddOptions>();
    CLI::App* addOu = add->add_subcommand("ou", "Create an organisational unit; prints its DN");
    addOu->add_option("PARENT", ou->parent, "DN of the container")->required();
    addOu->add_option("NAME", ou->name, "The unit's name (at most 64 characters)")->required();
    addOu->add_option("--description", ou->description, "Its description")->type_name("TEXT");
    kinds->emplace_back(addOu, [ou] { return AddOu(*ou); });

    auto group = std::make_shared<AddOptions>();
    CLI::App* addGroup =
        add->add_subcommand("group", "Create a security group; prints its DN (an existing "
                                     "group of that name there is success)");
    addGroup->add_option("PARENT", group->parent, "DN of the container")->required();
    addGroup->add_option("NAME", group->name, "The group's name (at most 64 characters)")
        ->required();
    addGroup->add_option("--scope", group->scope, "global (default), domainlocal or universal")
        ->check(CLI::IsMember({"global", "domainlocal", "universal"}));
    addGroup
        ->add_option("--account", group->account,
                     "Its account name (default: its name; cut to 20 characters)")
        ->type_name("SAM");
    addGroup->add_option("--description", group->description, "Its description")->type_name("TEXT");
    kinds->emplace_back(addGroup, [group] { return AddGroup(*group); });

    // AddUserCommand builds the user kind's options and action itself and hands back the pair.
    kinds->push_back(AddUserCommand(*add));

    auto del = std::make_shared<DeleteOptions>();
    CLI::App* delCmd = commands.add("delete",
                                    "Delete an object; with --tree or --as, with everything "
                                    "below it",
                                    [del] { return Delete(*del); });
    delCmd->footer("With --as, the delete binds as that account; its password comes from "
                   "--password-fd N or a prompt without echo.");
    delCmd->add_option("DN", del->dn, "The object to delete")->required();
    delCmd->add_flag("--tree", del->tree, "Delete the object with everything below it");
    delCmd->add_option("--as", del->as, "Delete the subtree bound as this account")
        ->type_name("ACCOUNT");
    // Adds --password-fd and the hidden --password refusal. The allow_extras it sets lets stray
    // arguments reach CommandLineHoldsNoPassword instead of a CLI11 error that would repeat them.
    AddPasswordOptions(*delCmd, del->password);
}
