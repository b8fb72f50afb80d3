// orvctl acl show DN [--trustee T] [--json]
//   the report of the DACL's entries, then one table row per entry: trustee, type, mask,
//   rights, object type name, inherited object type name, flags; --json gives the rows
#include "acl.h"
#include "commands.h"
#include "json_output.h"
#include "report.h"
#include "text_output.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

// The names of the rights set in a mask, in the report's words.
std::string Rights(OrvSecAce const& ace) {
    // Asks the library for the report lines of this one entry's access, then trims each and joins
    // the non-blank ones with single spaces: "  read\n" and "  write\n" give "read write".
    OrvStringA lines;
    OrvSecAcl::reportAccess(lines, &ace);
    std::string out;
    for (unsigned i = 0; i < lines.entries(); ++i) {
        std::string line = Text(lines.index(i));
        std::size_t from = line.find_first_not_of(' ');
        std::size_t to = line.find_last_not_of(" \n");
        // A line of only spaces, or only a newline, has nothing to keep and is skipped.
        if (from == std::string::npos || to == std::string::npos) continue;
        if (!out.empty()) out += ' ';
        out += line.substr(from, to - from + 1);
    }
    return out;
}

std::string Hex(long value) {
    char buffer[16];
    // The cast to unsigned with %08x gives a fixed width: 32 prints as 0x00000020, which the
    // 16-byte buffer holds with room to spare.
    std::snprintf(buffer, sizeof buffer, "0x%08x", static_cast<unsigned>(value));
    return buffer;
}

// Entries share few GUIDs: each is looked up once.
class Names {
public:
    std::string of(OrvString const& guid) {
        // An entry without this GUID gets an empty column and no lookup.
        if (!guid.length()) return {};
        std::string key = Text(guid);
        auto it = m_names.find(key);
        // A miss stores the library's answer even when it is empty, so a GUID with no name is not
        // looked up a second time.
        if (it == m_names.end()) it = m_names.emplace(key, Text(OrvSecAce::guidName(guid))).first;
        // Where no name was found, the GUID's own text fills the column.
        return it->second.empty() ? key : it->second;
    }

private:
    std::map<std::string, std::string> m_names;
};

} // namespace

// Codes other than 0, 1, 2 and 5 to 8 print as unknown; each result is a string literal, so
// callers may keep the pointer.
char const* AclTypeName(int aceType) {
    switch (aceType) {
    case 0:
        return "allow";
    case 1:
        return "deny";
    case 2:
        return "audit";
    case 5:
        return "allow-object";
    case 6:
        return "deny-object";
    case 7:
        return "audit-object";
    case 8:
        return "alarm-object";
    default:
        return "unknown";
    }
}

int AclShow(AclShowOptions const& o) {
    OrvSec sec;
    OrvStatus status = sec.load(OrvString(o.dn.c_str()));
    // A failed load takes its exit code from NotFoundOrFailed, which judges the status.
    if (Failed(status, "acl show")) return NotFoundOrFailed(status);
    // An object with no DACL is a "no" answer, not a failure.
    if (!sec.dacl) {
        Out(stderr, "orvctl acl show: %s has no DACL\n", o.dn.c_str());
        return kNo;
    }
    OrvString filter(o.trustee.c_str());
    Names names;
    Json rows = Json::array();
    std::string table;
    for (OrvSecAce const& ace : sec.dacl->aces) {
        // An empty --trustee keeps every entry; otherwise the trustee must contain the given text.
        if (filter.length() && !ace.trustee.contains(filter.w_str())) continue;
        // Both GUID names are resolved before the branch because both outputs show them.
        std::string object = names.of(ace.objectTypeGuid);
        std::string inherited = names.of(ace.inheritedObjectTypeGuid);
        if (o.json) {
            rows.push_back({{"trustee", Text(ace.trustee)},
                            {"type", AclTypeName(ace.aceType)},
                            {"mask", Hex(ace.accessMask)},
                            {"rights", Rights(ace)},
                            {"objectType", object},
                            {"inheritedObjectType", inherited},
                            {"flags", Hex(ace.aceFlags)}});
            // JSON mode builds no table.
            continue;
        }
        // The seven tab-separated fields follow the header's order; the directory's names are
        // escaped, while type, mask and rights are not.
        table += Escaped(Text(ace.trustee)) + "\t" + AclTypeName(ace.aceType) + "\t" +
                 Hex(ace.accessMask) + "\t" + Rights(ace) + "\t" + Escaped(object) + "\t" +
                 Escaped(inherited) + "\t" + Hex(ace.aceFlags) + "\n";
    }
    // In JSON mode count is the number of rows kept; in text mode reportDacl sets it, given the
    // same filter.
    unsigned count = 0;
    if (o.json) {
        WriteJson(rows);
        count = static_cast<unsigned>(rows.size());
    } else {
        OrvStringA report;
        sec.reportDacl(report, count, filter);
        for (unsigned i = 0; i < report.entries(); ++i)
            OutLines(stdout, Text(report.index(i)));
        // The header and table follow the report only when count is nonzero.
        if (count) {
            Out(stdout, "\ntrustee\ttype\tmask\trights\tobject type\tinherited object type\t"
                        "flags\n");
            OutLaidOut(stdout, table); // its fields escaped as it was built
        }
    }
    // Reads as (count || no filter) ? kOk : kNo: without --trustee the command succeeds even with
    // nothing to show, while with --trustee a zero count exits 1.
    return count || o.trustee.empty() ? kOk : kNo;
}
