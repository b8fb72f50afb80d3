// orvctl ls DN [--recursive] [--class C]... [--json]
//   the children of a container: relative name, DN, type and GUID, one line each
// orvctl search BASE FILTER ATTR... [--sort ATTR] [--json]
//   one block of "attribute: value" lines per row, or a JSON array of objects
#include "commands.h"
#include "json_output.h"
#include "progress.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct LsOptions {
    std::string dn;
    bool recursive = false;
    // Repeatable --class values; with none, the empty set goes to the query as is.
    std::vector<std::string> classes;
    bool json = false;
};

struct SearchOptions {
    // sortOn stays empty unless --sort was given.
    std::string base, filter, sortOn;
    std::vector<std::string> attributes;
    bool json = false;
};

int Ls(LsOptions const& o) {
    OrvStringA classes;
    for (std::string const& c : o.classes)
        classes.insert(OrvString(c.c_str()));
    OrvRecordA children;
    OrvStatus status;
    {
        // The progress display is shown only for recursive listings and ends with this block,
        // before any output is written.
        std::unique_ptr<Progress> progress;
        if (o.recursive) progress = std::make_unique<Progress>("Listing " + o.dn);
        status = OrvMan::queryContainer(OrvString(o.dn.c_str()), classes, o.recursive, children);
    }
    Json items = Json::array();
    // Children that were read are printed even when the query reported an error; the errors follow
    // them.
    for (unsigned i = 0; i < children.entries(); ++i) {
        OrvRecord const& r = children.index(i);
        if (o.json)
            items.push_back({{"name", Text(r.getKeyString())},
                             {"dn", Text(r.getValueString())},
                             {"type", teskAdTypeName(r.getCode())},
                             {"guid", Text(r.getGuidString())}});
        else
            Out(stdout, "%s\t%s\t%s\t%s\n", Text(r.getKeyString()), Text(r.getValueString()),
                teskAdTypeName(r.getCode()), Text(r.getGuidString()));
    }
    // The JSON array is written whole once the loop ends, followed by any errors the status holds.
    if (o.json) WriteJson(items);
    PrintErrors(status);
    // A clean status exits 0; an error's code comes from NotFoundOrFailed.
    return status.isError() ? NotFoundOrFailed(status) : kOk;
}

void PrintText(OrvRecordA const& rows) {
    for (unsigned i = 0; i < rows.entries(); ++i) {
        OrvRecord const& r = rows.index(i);
        // A change of code starts a new row, so rows are separated by a blank line.
        if (i > 0 && r.getCode() != rows.index(i - 1).getCode()) Out(stdout, "\n");
        Out(stdout, "%s: %s\n", Text(r.getKeyString()), Text(r.getValueString()));
    }
}

// Consecutive records with the same code are the attributes of one row.
Json RowsJson(OrvRecordA const& rows) {
    Json out = Json::array();
    for (unsigned i = 0; i < rows.entries(); ++i) {
        OrvRecord const& r = rows.index(i);
        // A new object starts at the first record and at each change of code: codes 1, 1, 2 give
        // two objects, the first with two attributes.
        if (i == 0 || r.getCode() != rows.index(i - 1).getCode()) out.push_back(Json::object());
        out.back()[Text(r.getKeyString())] = Text(r.getValueString());
    }
    return out;
}

int Search(SearchOptions const& o) {
    OrvSearch request;
    // The search is requested synchronously, so rows is complete when search returns.
    request.asynchronous = 0;
    request.filter = OrvString(o.filter.c_str());
    // The sort attribute is set only when --sort was given.
    if (!o.sortOn.empty()) request.sortOn = OrvString(o.sortOn.c_str());
    for (std::string const& a : o.attributes)
        request.attributes.insert(OrvString(a.c_str()));
    OrvRecordA rows;
    OrvStatus status;
    {
        Progress progress("Searching " + o.base);
        status = OrvMan::search(OrvString(o.base.c_str()), request, rows);
    }
    // As with ls, whatever rows came back are written before any errors.
    if (o.json)
        WriteJson(RowsJson(rows));
    else
        PrintText(rows);
    PrintErrors(status);
    return status.isError() ? NotFoundOrFailed(status) : kOk;
}

} // namespace

void AddDirectoryCommands(Commands& commands) {
    auto ls = std::make_shared<LsOptions>();
    CLI::App* lsCmd =
        commands.add("ls", "The children of a container: relative name, DN, type and GUID",
                     [ls] { return Ls(*ls); });
    lsCmd->add_option("DN", ls->dn, "The container")->required();
    lsCmd->add_flag("--recursive", ls->recursive, "Their children too, depth first");
    // Each --class takes exactly one value, so several classes need the option repeated.
    lsCmd->add_option("--class", ls->classes, "Only objects of this class (repeatable)")
        ->allow_extra_args(false);
    lsCmd->add_flag("--json", ls->json, "Write JSON");

    auto search = std::make_shared<SearchOptions>();
    CLI::App* searchCmd = commands.add("search", "A directory search: the attributes of each row",
                                       [search] { return Search(*search); });
    searchCmd->add_option("BASE", search->base, "The DN to search below")->required();
    searchCmd->add_option("FILTER", search->filter, "An LDAP filter")->required();
    // Required, so at least one attribute must follow the filter.
    searchCmd->add_option("ATTR", search->attributes, "The attributes to read")->required();
    searchCmd->add_option("--sort", search->sortOn, "Sort the rows on this attribute");
    searchCmd->add_flag("--json", search->json, "Write JSON");
}
