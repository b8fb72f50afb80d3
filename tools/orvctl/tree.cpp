// orvctl tree add PARENT [NAME]
// orvctl tree build LAYOUT [--under DN]
// orvctl tree show [DN] [--json]
// (check, report, security and delete: tree_upkeep.cpp; members and local-admin:
// tree_members.cpp)
#include "commands.h"
#include "json_output.h"
#include "objects.h"
#include "progress.h"
#include "report.h"
#include "text_output.h"
#include "tree_layout.h"
#include "tree_members.h"
#include "tree_upkeep.h"

#include <orvlib/orvlib.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The steps that complete a unit that is there already.
struct TreeSteps : OrvTesk {
    using OrvTesk::addTeskSGs;
};

struct AddOptions {
    std::string parent, name;
};

struct BuildOptions {
    std::string layout, under;
};

struct ShowOptions {
    std::string dn;
    bool json = false;
};

std::string S(OrvString const& s) {
    return Text(s);
}

// The status of objectType is ignored. If the lookup fails the type stays TESKAD_TYPE_NONE, and
// the DN counts as no unit.
bool IsUnit(std::string const& dn) {
    TESKAD_TYPE type = TESKAD_TYPE_NONE;
    OrvMan::objectType(O(dn), type);
    return type == TESKAD_TYPE_OU;
}

// evalTeskTarget classifies the parent. At 1 or 2 a NAME is required, and at -1 the command
// refuses. At 0, the DN reported is formed with the fixed root name instead of NAME.
int Add(AddOptions const& o) {
    int level = OrvTesk::evalTeskTarget(O(o.parent));
    if (level == 1 || level == 2) {
        if (o.name.empty()) {
            Out(stderr, "orvctl tree add: NAME is needed under %s\n", o.parent.c_str());
            return kFailed;
        }
    } else if (level == -1) {
        Out(stderr, "orvctl tree add: %s lies below an instance; nothing is made there\n",
            o.parent.c_str());
        return kFailed;
    }
    OrvString dn;
    dn.formDN(O(o.parent), O("OU"), level == 0 ? OrvString("Velcor_Tesk") : O(o.name));
    OrvStatus status;
    {
        // The progress display lives only in this block, so it is destroyed before ReportDn
        // prints.
        Progress progress("Building " + S(dn));
        status = OrvTesk::addTeskOU(O(o.parent), O(o.name));
    }
    return ReportDn(status, "tree add", S(dn));
}

// What one build did to the units.
struct Tally {
    unsigned made = 0, completed = 0;
};

// Makes the unit, or completes its groups, nesting and entries when it is there already.
bool Ensure(std::string const& parent, std::string const& name, std::string const& dn,
            unsigned step, unsigned steps, Tally& tally) {
    // Whether the unit exists decides the call: an existing unit gets only addTeskSGs on its own
    // DN, and a new one is made under `parent` with addTeskOU.
    bool existed = IsUnit(dn);
    OrvStatus status;
    {
        Progress progress("[" + std::to_string(step) + "/" + std::to_string(steps) + "] " +
                          (existed ? "Completing " : "Building ") + dn);
        status = existed ? TreeSteps::addTeskSGs(O(dn)) : OrvTesk::addTeskOU(O(parent), O(name));
    }
    if (Failed(status, existed ? "tree build (completing a unit)" : "tree build")) {
        // The build stops at the first failure. A rerun finds the earlier units present and only
        // completes them, then goes on.
        Out(stderr, "orvctl tree build: stopped at %s; run it again to go on\n", dn.c_str());
        return false;
    }
    Out(stdout, "%s\t%s\n", existed ? "complete" : "made", dn.c_str());
    // Counts each unit once, as either made or completed.
    ++(existed ? tally.completed : tally.made);
    return true;
}

int Build(BuildOptions const& o) {
    TreeLayout layout;
    std::string error;
    if (!ReadTreeLayout(o.layout, layout, error)) {
        Out(stderr, "orvctl tree build: %s\n", error.c_str());
        return kFailed;
    }
    std::string under = o.under.empty() ? CurrentDomainDn() : o.under;
    // `under` must lie outside any product tree (level 0), otherwise a second root would go inside
    // one.
    if (OrvTesk::evalTeskTarget(O(under)) != 0) {
        Out(stderr, "orvctl tree build: --under %s lies in a product tree already\n",
            under.c_str());
        return kFailed;
    }
    OrvRecordA roots;
    // `under` is converted to DNS form and back before the query looks for an existing root.
    OrvStatus found = OrvTesk::queryTeskOU(O(S(O(under).convertDnDns().convertDnsDn())), roots);
    if (Failed(found, "tree build (finding the root)")) return kFailed;

    // One step for the root, one per facility, and one per instance, e.g. "Plant: a, b" and "Lab:
    // c" give 1 + 3 + 2 = 6 steps.
    unsigned steps = 1;
    for (auto const& facility : layout.facilities)
        steps += 1 + static_cast<unsigned>(facility.instances.size());
    unsigned step = 0;
    Tally tally;
    // The domain's one root, wherever it is; a new one under `under`.
    std::string root =
        roots.entries() ? S(roots.index(0).getValueString()) : S(O("OU=Velcor_Tesk,") + O(under));
    if (!Ensure(under, "", root, ++step, steps, tally)) return kFailed;
    // After a new root is made it is queried again so later DNs use the directory's spelling. If
    // that query finds nothing, the DN built above stays in use.
    if (roots.entries() == 0) {
        // The new root's DN as the directory spells it.
        OrvTesk::queryTeskOU(O(S(O(under).convertDnDns().convertDnsDn())), roots);
        if (roots.entries()) root = S(roots.index(0).getValueString());
    }
    for (auto const& facility : layout.facilities) {
        OrvString facilityDn;
        facilityDn.formDN(O(root), O("OU"), O(facility.name));
        if (!Ensure(root, facility.name, S(facilityDn), ++step, steps, tally)) return kFailed;
        for (auto const& instance : facility.instances) {
            OrvString instanceDn;
            instanceDn.formDN(facilityDn, O("OU"), O(instance));
            if (!Ensure(S(facilityDn), instance, S(instanceDn), ++step, steps, tally))
                return kFailed;
        }
    }
    // Every Ensure that returns true adds one to the tally, so on success made + completed equals
    // steps.
    Out(stdout, "%u units: %u made, %u there already and completed\n", steps, tally.made,
        tally.completed);
    return kOk;
}

// One unit as `tree show` reports it.
struct UnitView {
    std::string name, dn;
    int level = 0;
    struct Group {
        std::string kind, dn;
        bool present = false;
        std::vector<std::string> memberGroups; // names of the groups nested into it
    };
    std::vector<Group> groups;
    // Counters over the unit's DACL. They are filled only when daclRead is true.
    unsigned explicitEntries = 0, inheritedEntries = 0, setupEntries = 0;
    unsigned allowed = 0, denied = 0, objectEntries = 0;
    bool daclRead = false;
    std::vector<UnitView> children;
};

UnitView ViewOf(std::string const& name, std::string const& dn) {
    // Indexed by the TESKAD_SG value of each group kind.
    static char const* const kinds[] = {"Config", "Setup", "Service"};
    UnitView v;
    v.name = name;
    v.dn = dn;
    v.level = OrvTesk::evalTeskTarget(O(dn));
    OrvString setupTrustee;
    for (TESKAD_SG kind : {SG_CONFIG, SG_SETUP, SG_SERVICE}) {
        // The Service group is looked for only on instances (level 3).
        if (kind == SG_SERVICE && v.level != 3) continue;
        UnitView::Group g;
        g.kind = kinds[kind];
        OrvString groupDn;
        OrvTesk::formSecurityGroupDN(O(dn), kind, groupDn);
        g.dn = S(groupDn);
        TESKAD_TYPE type = TESKAD_TYPE_NONE;
        OrvMan::objectType(groupDn, type);
        g.present = type != TESKAD_TYPE_NONE;
        if (g.present) {
            OrvRecordA members;
            OrvMan::getSGMembers(groupDn, TESKAD_TYPE_GROUP_ANY, members);
            for (unsigned i = 0; i < members.entries(); ++i)
                g.memberGroups.push_back(S(members.index(i).getKeyString()));
            if (kind == SG_SETUP) {
                OrvString account;
                // The Setup trustee is the unit's NetBIOS domain, then "\", then the Setup group's
                // SAM account name. It stays empty when the group is missing or getSam fails, and
                // then no entry counts as Setup.
                if (OrvMan::getSam(groupDn, account).isOK())
                    setupTrustee = OrvMan::convertDnNetBios(O(dn)) + OrvString(u"\\") + account;
            }
        }
        v.groups.push_back(g);
    }
    OrvSec sec;
    // If loading fails or there is no DACL, daclRead stays false. The text then shows "not
    // readable" and the JSON shows null.
    if (sec.load(O(dn)).isOK() && sec.dacl) {
        v.daclRead = true;
        for (OrvSecAce const& ace : sec.dacl->aces) {
            // Entries with flag bit 0x10 are counted as inherited, and the others as explicit.
            ++((ace.aceFlags & 0x10) ? v.inheritedEntries : v.explicitEntries);
            // Types 1 and 6 count as denied and every other type as allowed. Types 5 and above
            // also count as object entries.
            if (ace.aceType == 1 || ace.aceType == 6)
                ++v.denied;
            else
                ++v.allowed;
            if (ace.aceType >= 5) ++v.objectEntries;
            // Only entries without flag bit 0x10 that pass the icompare test against the Setup
            // trustee are counted.
            if (setupTrustee.length() && ace.trustee.icompare(setupTrustee) &&
                !(ace.aceFlags & 0x10))
                ++v.setupEntries;
        }
    }
    return v;
}

void AddChildren(UnitView& v) {
    // Only roots (1) and facilities (2) are read for child units, so the recursion goes at most
    // two levels down and instances stay leaves.
    if (v.level < 1 || v.level > 2) return;
    OrvRecordA units;
    OrvTesk::queryTeskOU(O(v.dn), units);
    for (unsigned i = 0; i < units.entries(); ++i) {
        v.children.push_back(
            ViewOf(S(units.index(i).getKeyString()), S(units.index(i).getValueString())));
        AddChildren(v.children.back());
    }
}

Json ToJson(UnitView const& v) {
    // Indexed by level, with 1 to 3 named and 0 giving an empty string.
    static char const* const levels[] = {"", "root", "facility", "instance"};
    Json groups = Json::array();
    for (auto const& g : v.groups)
        groups.push_back(
            {{"kind", g.kind}, {"dn", g.dn}, {"present", g.present}, {"members", g.memberGroups}});
    Json children = Json::array();
    for (auto const& c : v.children)
        children.push_back(ToJson(c));
    Json dacl = nullptr;
    if (v.daclRead)
        dacl = {{"explicit", v.explicitEntries}, {"inherited", v.inheritedEntries},
                {"allowed", v.allowed},          {"denied", v.denied},
                {"object", v.objectEntries},     {"setup", v.setupEntries}};
    return {{"name", v.name},   {"dn", v.dn},   {"level", levels[v.level]},
            {"groups", groups}, {"dacl", dacl}, {"units", children}};
}

struct Drawing {
    char const* branch;
    char const* last;
    char const* pipe;
};

void Draw(UnitView const& v, std::string const& prefix, bool last, bool top, Drawing const& d) {
    // The top unit's line has no prefix. A child's head is the parent's inner prefix plus branch
    // or last. Its inner prefix adds the pipe, or four spaces under the last child, so vertical
    // lines continue only past siblings still to come.
    std::string head = top ? "" : prefix + (last ? d.last : d.branch);
    std::string inner = top ? "" : prefix + (last ? "    " : d.pipe);
    Out(stdout, "%s%s  (%s)\n", head.c_str(), v.name.c_str(), v.dn.c_str());
    for (auto const& g : v.groups) {
        std::string members;
        for (auto const& m : g.memberGroups)
            members += (members.empty() ? "" : ", ") + m;
        // The kind is padded to eight columns, the group shows by its RDN only, and the names of
        // groups nested into it follow "<-".
        Out(stdout, "%s  %-8s %s%s%s\n", inner.c_str(), g.kind.c_str(),
            S(O(g.dn).convertDnRdn()).c_str(), g.present ? "" : "  MISSING",
            members.empty() ? "" : ("  <- " + members).c_str());
    }
    if (v.daclRead)
        Out(stdout,
            "%s  DACL     %u explicit (%u of Setup), %u inherited; %u allowed, %u denied, "
            "%u object\n",
            inner.c_str(), v.explicitEntries, v.setupEntries, v.inheritedEntries, v.allowed,
            v.denied, v.objectEntries);
    else
        Out(stdout, "%s  DACL     not readable\n", inner.c_str());
    for (size_t i = 0; i < v.children.size(); ++i)
        Draw(v.children[i], inner, i + 1 == v.children.size(), false, d);
}

int Show(ShowOptions const& o) {
    std::string dn = o.dn.empty() ? CurrentDomainDn() : o.dn;
    int level = OrvTesk::evalTeskTarget(O(dn));
    // -1 means the DN lies outside any product tree.
    if (level == -1) {
        Out(stderr, "orvctl tree show: %s is not a unit of the product tree\n", dn.c_str());
        return kFailed;
    }
    UnitView top;
    {
        Progress progress("Reading the tree");
        // A domain (level 0) is replaced by the first root found in it. Not finding one exits kNo.
        if (level == 0) {
            OrvRecordA roots;
            OrvStatus status = OrvTesk::queryTeskOU(O(dn), roots);
            if (Failed(status, "tree show")) return NotFoundOrFailed(status);
            if (roots.entries() == 0) {
                progress.done();
                Out(stderr, "orvctl tree show: no product root in %s\n", dn.c_str());
                return kNo;
            }
            dn = S(roots.index(0).getValueString());
        } else if (!IsUnit(dn)) {
            progress.done();
            Out(stderr, "orvctl tree show: no unit %s\n", dn.c_str());
            return kNo;
        }
        // The top unit is named by its DN's RDN, and the children below it by the query's key
        // string.
        top = ViewOf(S(O(dn).convertDnRdn()), dn);
        AddChildren(top);
    }
    if (o.json) {
        WriteJson(ToJson(top));
        return kOk;
    }
    // Box-drawing characters are used only when stdout is a terminal. Redirected output gets the
    // ASCII set.
    Drawing const boxes{"\u251c\u2500\u2500 ", "\u2514\u2500\u2500 ", "\u2502   "};
    Drawing const ascii{"|-- ", "`-- ", "|   "};
    Draw(top, "", true, true, isatty(STDOUT_FILENO) ? boxes : ascii);
    return kOk;
}

} // namespace

// Uses the DNS name of the machine's domain in DN form. Otherwise it uses findCurrentDomain's
// value, whose status is ignored.
std::string CurrentDomainDn() {
    OrvString dns = OrvSysInfo::getDomainDNSName();
    if (dns.length()) return S(dns.convertDnsDn());
    OrvRecord domain;
    OrvMan::findCurrentDomain(domain);
    return S(domain.getValueString());
}

// One callback serves every tree subcommand. The callbacks from the upkeep and members adders
// return a negative value when none of their subcommands ran, so the order is upkeep, members,
// add, build, and show otherwise.
void AddTreeCommands(Commands& commands) {
    struct Chosen {
        CLI::App* add = nullptr;
        CLI::App* build = nullptr;
        CLI::App* show = nullptr;
    };
    auto chosen = std::make_shared<Chosen>();
    auto add = std::make_shared<AddOptions>();
    auto build = std::make_shared<BuildOptions>();
    auto show = std::make_shared<ShowOptions>();
    // These are filled only after all subcommands are registered. The tree callback runs after
    // parsing, when both are set.
    auto upkeep = std::make_shared<std::function<int()>>();
    auto members = std::make_shared<std::function<int()>>();
    CLI::App* tree = commands.add(
        "tree",
        "The product's tree of units: root, facilities, instances, their groups and entries",
        [chosen, add, build, show, upkeep, members] {
            if (int rc = (*upkeep)(); rc >= 0) return rc;
            if (int rc = (*members)(); rc >= 0) return rc;
            if (chosen->add->parsed()) return Add(*add);
            if (chosen->build->parsed()) return Build(*build);
            // Reached only when show was parsed, because require_subcommand(1) ensures one
            // subcommand ran and every other one returned earlier.
            return Show(*show);
        });
    tree->require_subcommand(1);

    chosen->add = tree->add_subcommand(
        "add", "Add a unit with its groups, nesting and Setup entries: the root under a domain or "
               "container, a facility under the root, an instance under a facility");
    chosen->add->add_option("PARENT", add->parent, "The parent's DN")->required();
    chosen->add->add_option("NAME", add->name, "The facility or instance name (not for the root)");

    chosen->build = tree->add_subcommand(
        "build", "Build a whole tree from a description; units there already are completed, so "
                 "it can be run again after an interruption");
    chosen->build
        ->add_option("LAYOUT", build->layout,
                     "A file: lines 'Facility: inst1, inst2' (# comments), or JSON "
                     "{\"Facility\": [\"inst1\", ...]}")
        ->required();
    chosen->build->add_option("--under", build->under,
                              "Where a new root goes (default: the current domain)");

    chosen->show = tree->add_subcommand(
        "show", "Draw the tree: units, their groups and the groups nested into each, and the "
                "entries on each unit's DACL");
    chosen->show->add_option("DN", show->dn,
                             "A domain, root, facility or instance (default: "
                             "the current domain's root)");
    chosen->show->add_flag("--json", show->json, "The tree as JSON");
    *upkeep = AddTreeUpkeepCommands(tree);
    *members = AddTreeMemberCommands(tree);
}
