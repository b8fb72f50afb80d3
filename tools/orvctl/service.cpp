// orvctl service list|show|create|delete|start|stop|config: this machine's services, through
// the service control manager.
#include "commands.h"
#include "json_output.h"
#include "objects.h"
#include "password_options.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/CServiceControl.h>
#include <orvlib/OrvServices.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Service manager codes that ServiceExit and InfoExit turn into exit kNo (1) rather than kFailed
// (2).
constexpr int kServiceDoesNotExist = 1060;
constexpr int kServiceExists = 1073;

// Maps the --start-type words to the numbers passed to modifyServiceConfigEx. StartTypeName reads
// it in reverse. The IsMember check on --start-type accepts only these three keys, so Config's
// kStartTypes.at never meets an unknown word.
std::map<std::string, unsigned long> const kStartTypes = {
    {"auto", 2}, {"demand", 3}, {"disabled", 4}};

// Both text and JSON output go through this, so any state outside 1..4 shows as "unknown" rather
// than as a number.
char const* StateName(unsigned long state) {
    switch (state) {
    case 1:
        return "stopped";
    case 2:
        return "start-pending";
    case 3:
        return "stop-pending";
    case 4:
        return "running";
    default:
        return "unknown";
    }
}

// Linear search over three entries. The returned pointer points into the static map, so it stays
// valid for the whole run.
char const* StartTypeName(unsigned long type) {
    for (auto const& [name, value] : kStartTypes)
        if (value == type) return name.c_str();
    return "unknown";
}

// AddServiceCommands creates one instance and binds it to every subcommand's options. Each action
// reads only the fields its own subcommand parsed. The 30000 default matches the --timeout help
// text.
struct ServiceOptions {
    std::string name, path, display, account, startType;
    std::vector<std::string> depends;
    bool autoStart = false, dependents = false, json = false, prompt = false;
    unsigned long timeoutMs = 30000;
    PasswordOptions password;
};

// 1 when the service does not exist (or, creating, already does); else 2.
int ServiceExit(OrvStatus const& status, char const* what) {
    // Every entry of the status is scanned. If any entry carries either code, the result is kNo,
    // whatever the other entries hold. Any other failure gives kFailed.
    if (!Failed(status, what)) return kOk;
    for (unsigned i = 0; i < status.entries(); ++i) {
        int code = status.index(i).getCode();
        if (code == kServiceDoesNotExist || code == kServiceExists) return kNo;
    }
    return kFailed;
}

// OrvServices calls return a plain numeric code, where zero is success. On failure this prints the
// code with OrvServices' message for it, and maps only kServiceDoesNotExist to kNo.
int InfoExit(unsigned long code, char const* what) {
    if (code == 0) return kOk;
    Out(stderr, "orvctl: %s failed\n  %lu %s\n", what, code,
        OrvServices::message(static_cast<DWORD>(code)).c_str());
    return code == kServiceDoesNotExist ? kNo : kFailed;
}

// Numeric state and start type become the same names the text output uses. An unlisted value
// becomes "unknown".
Json ToJson(OrvServiceInfo const& s) {
    return {{"name", s.name},
            {"displayName", s.displayName},
            {"state", StateName(s.state)},
            {"processId", s.processId},
            {"startType", StartTypeName(s.startType)},
            {"account", s.account},
            {"binaryPath", s.binaryPath},
            {"dependencies", s.dependencies}};
}

// A failed listing returns before anything goes to stdout. Each text row is name, state, process
// id and display name, separated by tabs, e.g. "Spooler\trunning\t1234\tPrint Spooler".
int List(bool json) {
    std::vector<OrvServiceInfo> services;
    if (int rc = InfoExit(OrvServices::list(services), "service list")) return rc;
    if (json) {
        Json out = Json::array();
        for (auto const& s : services)
            out.push_back(ToJson(s));
        WriteJson(out);
        return kOk;
    }
    for (auto const& s : services)
        Out(stdout, "%s\t%s\t%lu\t%s\n", s.name.c_str(), StateName(s.state),
            static_cast<unsigned long>(s.processId), s.displayName.c_str());
    return kOk;
}

// A missing service reaches InfoExit as kServiceDoesNotExist, so `service show` exits 1 and prints
// nothing to stdout.
int Show(ServiceOptions const& o) {
    OrvServiceInfo s;
    if (int rc = InfoExit(OrvServices::show(o.name, s), "service show")) return rc;
    if (o.json) {
        WriteJson(ToJson(s));
        return kOk;
    }
    Out(stdout, "name\t%s\ndisplay name\t%s\nstate\t%s\nprocess id\t%lu\nstart type\t%s\n",
        s.name.c_str(), s.displayName.c_str(), StateName(s.state),
        static_cast<unsigned long>(s.processId), StartTypeName(s.startType));
    Out(stdout, "account\t%s\nbinary path\t%s\n", s.account.c_str(), s.binaryPath.c_str());
    for (auto const& d : s.dependencies)
        Out(stdout, "depends on\t%s\n", d.c_str());
    return kOk;
}

// The account's password, when an account is given: from a descriptor or a prompt.
bool AccountPassword(ServiceOptions const& o, char const* what, Password& password) {
    if (o.account.empty()) {
        if (!CommandLineHoldsNoPassword(o.password)) return false;
        if (o.prompt || o.password.source.fd >= 0) {
            Out(stderr, "orvctl %s: a password goes with --account\n", what);
            return false;
        }
        return true;
    }
    return ReadChosenPassword(o.password, o.prompt, what, password);
}

int Create(ServiceOptions const& o) {
    Password password;
    if (!AccountPassword(o, "service create", password)) return kFailed;
    // createService takes the dependencies as one string in which each name ends with a NUL, e.g.
    // {"A","B"} becomes "A\0B\0". With no --depends the string is empty.
    std::u16string dependencies;
    for (auto const& d : o.depends) {
        dependencies += O(d).view();
        dependencies += u'\0';
    }
    // The plain copy is wiped as soon as the OrvString holds the password. `secret` is wiped after
    // the call, whether or not it succeeded.
    OrvString secret(password.c_str());
    password.wipe();
    OrvStatus status = CServiceControl().createService(
        OrvString(), O(o.name), O(o.display.empty() ? o.name : o.display), O(o.path), o.autoStart,
        OrvString(dependencies), O(o.account), secret);
    secret.wipe();
    // On success only, one "created" line goes to stdout.
    int rc = ServiceExit(status, "service create");
    if (rc == kOk) Out(stdout, "created\t%s\n", o.name.c_str());
    return rc;
}

int Config(ServiceOptions const& o) {
    // With neither option there is nothing to change, so no call is made.
    if (o.account.empty() && o.startType.empty()) {
        Out(stderr, "orvctl service config: give --account or --start-type\n");
        return kFailed;
    }
    Password password;
    // The password is read before any change, so a refused or unreadable password leaves the
    // service untouched.
    if (!AccountPassword(o, "service config", password)) return kFailed;
    // The start type changes first. If that fails, the function returns and the account is not
    // changed, so a failure can leave only part of the request applied.
    if (!o.startType.empty()) {
        OrvStatus status = CServiceControl().modifyServiceConfigEx(OrvString(), O(o.name),
                                                                   kStartTypes.at(o.startType));
        if (int rc = ServiceExit(status, "service config")) return rc;
    }
    if (!o.account.empty()) {
        OrvString secret(password.c_str());
        password.wipe();
        OrvStatus status =
            CServiceControl().modifyServiceConfig(OrvString(), O(o.name), O(o.account), secret);
        secret.wipe();
        if (int rc = ServiceExit(status, "service config")) return rc;
    }
    Out(stdout, "configured\t%s\n", o.name.c_str());
    return kOk;
}

// Any verb other than "delete" or "start" runs stopService. AddServiceCommands calls this only
// with delete, start and stop. --dependents is passed as 1 or 0.
int Simple(ServiceOptions const& o, std::string const& verb) {
    CServiceControl control;
    OrvStatus status = verb == "delete"  ? control.deleteService(OrvString(), O(o.name))
                       : verb == "start" ? control.startService(OrvString(), O(o.name))
                                         : control.stopService(OrvString(), O(o.name),
                                                               o.dependents ? 1 : 0, o.timeoutMs);
    std::string what = "service " + verb;
    int rc = ServiceExit(status, what.c_str());
    if (rc == kOk)
        Out(stdout, "%s\t%s\n",
            verb == "delete"  ? "deleted"
            : verb == "start" ? "started"
                              : "stopped",
            o.name.c_str());
    return rc;
}

// create and config get identical account and password flags, bound to the same shared
// ServiceOptions.
void AddPassword(CLI::App& cmd, ServiceOptions& o) {
    cmd.add_option("--account", o.account,
                   "The logon account: .\\user, DOMAIN\\user or user@domain (default: the local "
                   "system); it is checked at each start, the process runs as the caller");
    cmd.add_flag("--password-prompt", o.prompt, "Ask for the account's password on the terminal");
    AddPasswordOptions(cmd, o.password);
    cmd.footer("The password comes from --password-fd N or a prompt without echo, never from the "
               "command line.");
}

} // namespace

void AddServiceCommands(Commands& commands) {
    using Leaves = std::vector<std::pair<CLI::App*, Commands::Action>>;
    // The `service` callback holds this list by shared pointer and the subcommands are added to it
    // afterwards. The callback runs only after parsing, when the list is complete. It runs the
    // action of the first leaf that was parsed, and returns kFailed if none was.
    auto leaves = std::make_shared<Leaves>();
    CLI::App* service =
        commands.add("service", "This machine's services (the service control manager)", [leaves] {
            for (auto const& [leaf, action] : *leaves)
                if (leaf->parsed()) return action();
            return static_cast<int>(kFailed);
        });
    // Exactly one subcommand per run, so the shared ServiceOptions fields are filled by one
    // subcommand only.
    service->require_subcommand(1);
    auto o = std::make_shared<ServiceOptions>();

    CLI::App* list = service->add_subcommand("list", "Every service: name, state, process id, "
                                                     "display name");
    list->add_flag("--json", o->json, "The services as JSON");
    leaves.get()->emplace_back(list, [o] { return List(o->json); });

    CLI::App* show = service->add_subcommand("show", "One service's configuration and state "
                                                     "(exit 1 when there is no such service)");
    show->add_option("NAME", o->name, "The service's name")->required();
    show->add_flag("--json", o->json, "The service as JSON");
    leaves->emplace_back(show, [o] { return Show(*o); });

    CLI::App* create =
        service->add_subcommand("create", "Create a service (exit 1 when the name is taken)");
    create->add_option("NAME", o->name, "The service's name")->required();
    create->add_option("PATH", o->path, "The executable, with its arguments")->required();
    create->add_option("--display", o->display, "The display name (default: NAME)")
        ->type_name("TEXT");
    create->add_flag("--auto", o->autoStart, "Start automatically (default: on demand)");
    create->add_option("--depends", o->depends, "A service this one needs (repeatable)")
        ->type_name("NAME");
    AddPassword(*create, *o);
    leaves->emplace_back(create, [o] { return Create(*o); });

    // delete, start and stop take the same NAME argument. Only stop gets --dependents and
    // --timeout.
    for (auto const& [verb, text] : std::vector<std::pair<std::string, std::string>>{
             {"delete", "Delete a service (a running one goes when it stops)"},
             {"start", "Start a service and wait while it reports progress"},
             {"stop", "Stop a service and wait for it"}}) {
        CLI::App* cmd = service->add_subcommand(verb, text + " (exit 1 when there is no such "
                                                             "service)");
        cmd->add_option("NAME", o->name, "The service's name")->required();
        if (verb == "stop") {
            cmd->add_flag("--dependents", o->dependents, "Stop its running dependents first");
            cmd->add_option("--timeout", o->timeoutMs,
                            "Milliseconds to wait at each step (default 30000)")
                ->type_name("MS");
        }
        // The lambda captures a copy of `verb` because the loop's vector, and the reference into
        // it, are gone once the loop ends.
        leaves->emplace_back(cmd, [o, v = verb] { return Simple(*o, v); });
    }

    CLI::App* config = service->add_subcommand(
        "config", "Change a service's start type or logon account (exit 1 when there is no such "
                  "service)");
    config->add_option("NAME", o->name, "The service's name")->required();
    // This check keeps Config's kStartTypes.at from throwing.
    config->add_option("--start-type", o->startType, "auto, demand or disabled")
        ->check(CLI::IsMember({"auto", "demand", "disabled"}));
    AddPassword(*config, *o);
    leaves->emplace_back(config, [o] { return Config(*o); });
}
