// orvctl acl show DN [--trustee T] [--json]
// orvctl acl add DN --trustee T --mask M [--type allow|deny] [--object-type GUID|NAME]
//                [--inherited-object-type GUID|NAME] [--inherit container,object,...]
// orvctl acl remove DN --trustee T
#include "acl.h"
#include "commands.h"
#include "report.h"
#include "text_output.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Implements orvctl acl show, add and remove on an object's DACL. add parses the mask and the
// optional object and inherited object types, builds an OrvSecAce, loads the object's security
// through OrvSec and adds the entry. remove loads the same way and deletes every entry of one
// trustee, and AclShow handles show. The options are parsed into shared structs held by the
// dispatch callback, which picks the handler by the subcommand that was parsed.
struct AddOptions {
    std::string dn, trustee, mask, type = "allow", objectType, inheritedType;
    std::vector<std::string> inherit;
};

struct RemoveOptions {
    std::string dn, trustee;
};

// A mask as 0x-hexadecimal or decimal digits, all of them.
std::optional<std::int32_t> ParseMask(std::string const& text) {
    // Hex needs the 0x prefix and at least one digit after it; "0x" alone falls to the decimal
    // path and fails on the x. The caps of 8 hex or 10 decimal digits keep the value well inside
    // unsigned long long.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
    unsigned long long value = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    }
    // Only decimal input can go past 32 bits: 4294967295 passes and becomes int32 -1 (0xFFFFFFFF),
    // 4294967296 is refused, and 0x1F gives 31.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// A GUID given as text or as the name of a class, attribute or extended right.
bool ResolveGuid(std::string const& given, char const* option, OrvString& out) {
    // An absent option leaves `out` empty and succeeds; otherwise an empty result from guidOfName
    // is reported and fails.
    if (given.empty()) return true;
    out = OrvSecAce::guidOfName(OrvString(given.c_str()));
    if (out.length()) return true;
    Out(stderr, "orvctl acl add: %s %s names no class, attribute or right\n", option,
        given.c_str());
    return false;
}

int Add(AddOptions const& o) {
    // Maps inheritance names to ACE flag bits. The option's IsMember check limits --inherit to
    // these keys, and a name given twice ORs the same bit.
    static std::map<std::string, std::int32_t> const inheritFlags = {
        {"object", 0x1}, {"container", 0x2}, {"no-propagate", 0x4}, {"inherit-only", 0x8}};
    auto mask = ParseMask(o.mask);
    if (!mask) {
        Out(stderr, "orvctl acl add: --mask %s is not a number (0x... or decimal)\n",
            o.mask.c_str());
        return kFailed;
    }
    OrvSecAce ace;
    ace.trustee = OrvString(o.trustee.c_str());
    ace.accessMask = *mask;
    for (std::string const& f : o.inherit)
        ace.aceFlags |= inheritFlags.at(f);
    OrvString objectType, inheritedType;
    if (!ResolveGuid(o.objectType, "--object-type", objectType) ||
        !ResolveGuid(o.inheritedType, "--inherited-object-type", inheritedType))
        return kFailed;
    // Both setters run before aceType is chosen, because the choice reads ace.flags as they leave
    // it.
    ace.setObjectTypeGuid(objectType);
    ace.setInheritedObjectTypeGuid(inheritedType);
    // The ACE type values are the standard ones: 0 allowed, 1 denied, and 5 and 6 their object
    // forms.
    bool deny = o.type == "deny";
    // The object forms carry the GUIDs; without GUIDs the plain forms do.
    ace.aceType = ace.flags ? (deny ? 6 : 5) : (deny ? 1 : 0);
    ace.setFlags();

    OrvSec sec;
    // A failed load skips the add, and either failure is reported once under "acl add".
    OrvStatus status = sec.load(OrvString(o.dn.c_str()));
    if (status.isOK()) status = sec.addDaclAce(ace);
    if (Failed(status, "acl add")) return NotFoundOrFailed(status);
    // Prints the trustee, the type name and the mask as eight hex digits; for example, --mask 16
    // prints 0x00000010.
    Out(stdout, "%s\t%s\t0x%08x\n", o.trustee.c_str(), AclTypeName(ace.aceType),
        static_cast<unsigned>(ace.accessMask));
    return kOk;
}

int Remove(RemoveOptions const& o) {
    OrvSec sec;
    OrvStatus status = sec.load(OrvString(o.dn.c_str()));
    // Same load-then-change order as Add; success prints nothing.
    if (status.isOK()) status = sec.deleteDaclAce(OrvString(o.trustee.c_str()));
    if (Failed(status, "acl remove")) return NotFoundOrFailed(status);
    return kOk;
}

} // namespace

void AddAclCommands(Commands& commands) {
    struct Chosen {
        CLI::App* show = nullptr;
        CLI::App* add = nullptr;
        CLI::App* remove = nullptr;
    };
    // The option structs outlive this function. The callback picks show or add by parsed(), and
    // because exactly one subcommand is required, anything else is remove.
    auto chosen = std::make_shared<Chosen>();
    auto show = std::make_shared<AclShowOptions>();
    auto add = std::make_shared<AddOptions>();
    auto remove = std::make_shared<RemoveOptions>();
    CLI::App* acl = commands.add("acl", "The access-control entries (DACL) of a directory object",
                                 [chosen, show, add, remove] {
                                     if (chosen->show->parsed()) return AclShow(*show);
                                     if (chosen->add->parsed()) return Add(*add);
                                     return Remove(*remove);
                                 });
    acl->require_subcommand(1);

    chosen->show = acl->add_subcommand(
        "show", "The report of the DACL's entries, then a table of them (trustee, type, mask, "
                "rights, object type, inherited object type, entry flags)");
    chosen->show->add_option("DN", show->dn, "The object")->required();
    chosen->show->add_option("--trustee", show->trustee, "Only trustees containing this text")
        ->type_name("T");
    chosen->show->add_flag("--json", show->json, "The table's rows as a JSON array");

    chosen->add = acl->add_subcommand(
        "add", "Add an entry; the DACL is written back in canonical order (DACL only)");
    chosen->add->add_option("DN", add->dn, "The object")->required();
    chosen->add->add_option("--trustee", add->trustee, "DOMAIN\\account")
        ->type_name("T")
        ->required();
    chosen->add->add_option("--mask", add->mask, "The rights, 0x-hexadecimal or decimal")
        ->type_name("M")
        ->required();
    chosen->add->add_option("--type", add->type, "allow (default) or deny")
        ->check(CLI::IsMember({"allow", "deny"}));
    chosen->add
        ->add_option("--object-type", add->objectType,
                     "A class, attribute or extended right, by GUID or name")
        ->type_name("GUID|NAME");
    chosen->add
        ->add_option("--inherited-object-type", add->inheritedType,
                     "The class of the objects below that inherit the entry, by GUID or name")
        ->type_name("GUID|NAME");
    // Comma-separated, so --inherit container,object gives two values, each checked against the
    // four names.
    chosen->add
        ->add_option("--inherit", add->inherit,
                     "Inheritance: container, object, no-propagate, inherit-only")
        ->delimiter(',')
        ->check(CLI::IsMember({"container", "object", "no-propagate", "inherit-only"}));

    chosen->remove = acl->add_subcommand(
        "remove", "Remove every entry of a trustee (matched as the directory spells the "
                  "product's groups: in upper case)");
    chosen->remove->add_option("DN", remove->dn, "The object")->required();
    chosen->remove->add_option("--trustee", remove->trustee, "DOMAIN\\account")
        ->type_name("T")
        ->required();
}
