// orvctl ls DN [--recursive] [--class C]...
//   the children of a container: relative name, DN, type and GUID, one line each
// orvctl search BASE FILTER ATTR... [--sort ATTR] [--json]
//   one block of "attribute: value" lines per row, or a JSON array of objects
#include "search.h"

#include <orvlib/orvlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exit 2 marks a malformed command line, apart from Report's 0 and 1.
int Usage() {
    std::fprintf(stderr, "usage: orvctl ls DN [--recursive] [--class C]...\n"
                         "       orvctl search BASE FILTER ATTR... [--sort ATTR] [--json]\n");
    return 2;
}

char const* Text(OrvString const& s) {
    return static_cast<char const*>(s);
}

// Prints every record, even for a status that is not an error. Only isError sets the exit code to
// 1, so records shown on success leave it at 0.
int Report(OrvStatus const& status) {
    for (unsigned i = 0; i < status.entries(); ++i) {
        OrvRecord const& r = status.index(i);
        // Platform results read best in hexadecimal, the library's own codes in decimal.
        char code[16];
        std::snprintf(code, sizeof code, r.getCode() < 0 ? "0x%X" : "%d", r.getCode());
        std::fprintf(stderr, "error %s: %s %s %s\n", code, Text(r.getKeyString()),
                     Text(r.getValueString()), Text(r.getMsgString()));
    }
    return status.isError() ? 1 : 0;
}

std::string Json(char const* text) {
    std::string out = "\"";
    for (char const* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void PrintText(OrvRecordA const& rows) {
    for (unsigned i = 0; i < rows.entries(); ++i) {
        OrvRecord const& r = rows.index(i);
        // Each record is one attribute value, and the records of one row share a code. A change of
        // code between neighbours starts a new block, with a blank line before it.
        if (i > 0 && r.getCode() != rows.index(i - 1).getCode()) std::printf("\n");
        std::printf("%s: %s\n", Text(r.getKeyString()), Text(r.getValueString()));
    }
}

void PrintJson(OrvRecordA const& rows) {
    std::printf("[");
    for (unsigned i = 0; i < rows.entries(); ++i) {
        OrvRecord const& r = rows.index(i);
        // A change of code starts a new object. For example, codes 1, 1, 2 with keys a, b, c print
        // [{"a":"…","b":"…"},{"c":"…"}].
        bool first = i == 0 || r.getCode() != rows.index(i - 1).getCode();
        if (first) std::printf("%s{", i == 0 ? "" : "},");
        std::printf("%s%s:%s", first ? "" : ",", Json(Text(r.getKeyString())).c_str(),
                    Json(Text(r.getValueString())).c_str());
    }
    // An empty result prints [] with no object to close.
    std::printf("%s]\n", rows.entries() > 0 ? "}" : "");
}

} // namespace

int LsCommand(int argc, char** argv) {
    char const* dn = nullptr;
    bool recursive = false;
    OrvStringA classes;
    // Arguments are parsed by hand. --class takes the next argument and may repeat, and one DN is
    // the only positional. A second DN, an unknown dash word or a trailing --class gives usage.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--recursive") == 0)
            recursive = true;
        else if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc)
            classes.insert(OrvString(argv[++i]));
        else if (argv[i][0] != '-' && dn == nullptr)
            dn = argv[i];
        else
            return Usage();
    }
    if (dn == nullptr) return Usage();
    OrvRecordA children;
    // The children found are printed even when the status failed; Report then writes its records
    // and sets the exit code.
    OrvStatus status = OrvMan::queryContainer(OrvString(dn), classes, recursive, children);
    for (unsigned i = 0; i < children.entries(); ++i) {
        OrvRecord const& r = children.index(i);
        std::printf("%s\t%s\t%s\t%s\n", Text(r.getKeyString()), Text(r.getValueString()),
                    teskAdTypeName(r.getCode()), Text(r.getGuidString()));
    }
    return Report(status);
}

int SearchCommand(int argc, char** argv) {
    std::vector<char const*> positional;
    bool json = false;
    OrvSearch request;
    request.asynchronous = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (std::strcmp(argv[i], "--sort") == 0 && i + 1 < argc)
            request.sortOn = OrvString(argv[++i]);
        else if (std::strncmp(argv[i], "--", 2) == 0)
            return Usage();
        else
            positional.push_back(argv[i]);
    }
    // BASE, FILTER and at least one attribute are required. For example, `search DC=x (cn=*) cn
    // mail` gives a base, a filter and two attributes.
    if (positional.size() < 3) return Usage();
    request.filter = OrvString(positional[1]);
    for (size_t i = 2; i < positional.size(); ++i)
        request.attributes.insert(OrvString(positional[i]));
    OrvRecordA rows;
    OrvStatus status = OrvMan::search(OrvString(positional[0]), request, rows);
    // Rows are printed before the error records, and the exit code comes from the status alone.
    if (json)
        PrintJson(rows);
    else
        PrintText(rows);
    return Report(status);
}
