// orvctl domains [--json]
// orvctl find NAME [--json]
// orvctl name NAME [--type N]
#include "domains.h"

#include "commands.h"
#include "json_output.h"
#include "names.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

void PrintDomain(OrvRecord const& r, bool withMode) {
    // Columns are the NetBIOS name derived from the DN, padded to 8, the DNS name, padded to 28,
    // then the DN.
    Out(stdout, "  %-8s %-28s %s", Text(OrvMan::convertDnNetBios(r.getValueString())),
        Text(r.getKeyString()), Text(r.getValueString()));
    // A code of 1 prints as native; every other code as mixed.
    if (withMode) Out(stdout, "  (%s mode)", r.getCode() == 1 ? "native" : "mixed");
    Out(stdout, "\n");
}

Json DomainJson(OrvRecord const& r, bool withMode) {
    // Carries the same three names as the text line, under fixed keys.
    Json out = {{"netbios", Text(OrvMan::convertDnNetBios(r.getValueString()))},
                {"dns", Text(r.getKeyString())},
                {"dn", Text(r.getValueString())}};
    if (withMode) out["mode"] = r.getCode() == 1 ? "native" : "mixed";
    return out;
}

// Prints one list as text under `title`, or adds it to `out` under `key`.
void ShowList(OrvRecordA const& list, bool withMode, bool json, Json& out, char const* key,
              char const* title, bool sayNone) {
    // In JSON mode the list is stored under key and nothing is printed; the caller writes the
    // whole object later.
    if (json) {
        Json items = Json::array();
        for (unsigned i = 0; i < list.entries(); ++i)
            items.push_back(DomainJson(list.index(i), withMode));
        out[key] = std::move(items);
        return;
    }
    Out(stdout, "%s\n", title);
    for (unsigned i = 0; i < list.entries(); ++i)
        PrintDomain(list.index(i), withMode);
    // Only the trusts list says (none) when empty; an empty forest list shows just its title.
    if (sayNone && list.entries() == 0) Out(stdout, "  (none)\n");
}

int Find(std::string const& name, bool json) {
    OrvString dn;
    OrvStatus status = Resolve(name, dn);
    // The name is resolved to a DN first; a lookup failure's exit code comes from
    // NotFoundOrFailed.
    if (Failed(status, "finding the object")) return NotFoundOrFailed(status);
    OrvString guid, sam;
    status = OrvMan::getGuid(dn, guid);
    // A GUID is required, while the account name below is optional.
    if (Failed(status, "reading the GUID")) return NotFoundOrFailed(status);
    // A failed account lookup is not fatal: the account shows as (none), or null in JSON.
    OrvStatus samStatus = OrvMan::getSam(dn, sam);
    // The object's own objectSid, read the way a foreign principal's is.
    OrvString sid;
    // Its status is not checked; an empty SID means none was found.
    OrvMan::convertForeignDnSid(dn, sid);
    std::string sidText = sid.length() ? SidText(sid) : std::string();
    std::string account;
    // The account joins the domain's NetBIOS name and the account name with a backslash, as
    // DOMAIN\account.
    if (samStatus.isOK())
        account = std::string(Text(OrvMan::convertDnNetBios(dn))) + "\\" + Text(sam);
    if (json) {
        // Missing values are written as JSON null rather than left out.
        WriteJson({{"dn", Text(dn)},
                   {"guid", Text(guid)},
                   {"sid", sid.length() ? Json(sidText) : Json()},
                   {"account", samStatus.isOK() ? Json(account) : Json()}});
        return kOk;
    }
    Out(stdout, "DN      : %s\n", Text(dn));
    Out(stdout, "GUID    : %s\n", Text(guid));
    Out(stdout, "SID     : %s\n", sid.length() ? sidText.c_str() : "(none)");
    Out(stdout, "Account : %s\n", samStatus.isOK() ? account.c_str() : "(none)");
    return kOk;
}

int Name(std::string const& name, int type) {
    OrvRecordA report;
    // The library's status is not checked; success is judged from the report alone.
    OrvMan::reportNameInfo(OrvString(name.c_str()), type, report);
    PrintReport(report);
    // Nothing translated: the name was not found.
    return report.entries() > 0 && report.index(0).getKeyString().length() != 0 ? kOk : kNo;
}

} // namespace

// A failure at any of the three steps exits 2; in text mode whatever was printed before it stays
// on the screen, while JSON writes nothing.
int ShowDomains(bool json) {
    Json out = Json::object();
    OrvRecord current;
    if (Failed(OrvMan::findCurrentDomain(current), "finding the current domain")) return kFailed;
    if (json) {
        out["current"] = DomainJson(current, false);
    } else {
        Out(stdout, "Current domain\n");
        PrintDomain(current, false);
    }

    OrvRecordA forest;
    // An empty domain string is passed to the forest lookup.
    if (Failed(OrvMan::findForestDomains(OrvString(), forest), "listing the forest's domains"))
        return kFailed;
    ShowList(forest, true, json, out, "forest", "Forest domains", false);

    OrvRecordA trusts;
    if (Failed(OrvMan::findExternalTrustedDomains(OrvString(), trusts),
               "listing the external trusts"))
        return kFailed;
    ShowList(trusts, false, json, out, "trusts", "External trusts", true);
    // All three parts go out together as one JSON object.
    if (json) WriteJson(out);
    return kOk;
}

void AddDomainCommands(Commands& commands) {
    // The flag's storage is a shared bool so the captured action reads what CLI11 parsed.
    auto domainsJson = std::make_shared<bool>(false);
    commands
        .add("domains", "The current domain, the forest's domains, the external trusts",
             [domainsJson] { return ShowDomains(*domainsJson); })
        ->add_flag("--json", *domainsJson, "Write JSON");

    // Each command's options sit in a shared object captured by its action.
    struct FindOptions {
        std::string name;
        bool json = false;
    };
    auto find = std::make_shared<FindOptions>();
    CLI::App* findCmd =
        commands.add("find", "DN, GUID, SID and account of an object; exit 1 when it is not found",
                     [find] { return Find(find->name, find->json); });
    findCmd->add_option("NAME", find->name, "A DN, DOMAIN\\account, principal name or GUID")
        ->required();
    findCmd->add_flag("--json", find->json, "Write JSON");

    struct NameOptions {
        std::string name;
        // The default 8 is shown in the help through capture_default_str; any value outside 1 to
        // 12 is a usage error.
        int type = 8;
    };
    auto name = std::make_shared<NameOptions>();
    CLI::App* nameCmd =
        commands.add("name", "One name in every directory name format; exit 1 when not found",
                     [name] { return Name(name->name, name->type); });
    nameCmd->add_option("NAME", name->name, "The name")->required();
    nameCmd
        ->add_option("--type", name->type,
                     "Its format: 1 DN, 2 canonical, 3 NT4, 4 display, 5 domain simple, "
                     "6 enterprise simple, 7 GUID, 8 unknown, 9 UPN, 10 canonical ex, 11 SPN, "
                     "12 SID")
        ->check(CLI::Range(1, 12))
        ->capture_default_str();
}
