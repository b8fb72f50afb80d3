#include "report.h"

#include "commands.h"
#include "text_output.h"

#include <cstdio>
#include <string>

namespace {

// The library's "user not found" and "no domain found", a user name no account can carry,
// and the directory's "no such object".
bool IsNotFound(int code) {
    return code == ORV_ERR_NOT_FOUND || code == ORV_ERR_DOMAIN_NOT_FOUND ||
           code == ORV_ERR_SAM_TRAILING_SLASH || code == ORV_ERR_NAME_SEPARATOR_REPEATED ||
           code == ORV_ERR_SAM_ACCOUNT_NAME_INVALID || static_cast<unsigned>(code) == 0x80072030u;
}

// The user lookups' "not found": a general failure, or the lookup's own error, whose value
// says so (any other value of theirs is a lookup that failed).
bool IsUserNotFound(OrvRecord const& r) {
    return (static_cast<unsigned>(r.getCode()) == 0x80004005u ||
            r.getCode() == ORV_ERR_USER_LOOKUP) &&
           r.getValueString() == "User Not Found";
}

} // namespace

char const* Text(OrvString const& s) {
    return static_cast<char const*>(s);
}

bool Failed(OrvStatus const& status, char const* what) {
    if (status.isOK()) return false;
    Out(stderr, "orvctl: %s failed\n", what);
    for (unsigned i = 0; i < status.entries(); ++i) {
        OrvRecord const& r = status.index(i);
        Out(stderr, "  %d %s %s %s\n", r.getCode(), Text(r.getKeyString()),
            Text(r.getValueString()), Text(r.getMsgString()));
    }
    return true;
}

void PrintErrors(OrvStatus const& status) {
    for (unsigned i = 0; i < status.entries(); ++i) {
        OrvRecord const& r = status.index(i);
        // Platform results read best in hexadecimal, the library's own codes in decimal.
        char code[16];
        std::snprintf(code, sizeof code, r.getCode() < 0 ? "0x%X" : "%d", r.getCode());
        Out(stderr, "error %s: %s %s %s\n", code, Text(r.getKeyString()), Text(r.getValueString()),
            Text(r.getMsgString()));
    }
}

int NotFoundOrFailed(OrvStatus const& status) {
    for (unsigned i = 0; i < status.entries(); ++i) {
        int code = status.index(i).getCode();
        if (code != 0 && !IsNotFound(code) && !IsUserNotFound(status.index(i))) return kFailed;
    }
    return kNo;
}

void PrintReport(OrvRecordA const& report) {
    // Records 800 to 819 open a section at depth code - 800; the others are its lines.
    int depth = 0;
    auto indent = [](int n) { return std::string(static_cast<size_t>(4 * n), ' '); };
    for (unsigned i = 0; i < report.entries(); ++i) {
        OrvRecord const& r = report.index(i);
        int code = r.getCode();
        if (code < 800 || code > 819) {
            Out(stdout, "%s%s\n", indent(depth + 1).c_str(), Text(r.getKeyString()));
            continue;
        }
        depth = code - 800 > 10 ? 0 : code - 800;
        if (r.getKeyString().length() != 0)
            Out(stdout, "%s%s : %s\n", indent(depth).c_str(), Text(r.getKeyString()),
                Text(r.getMsgString()));
        else
            Out(stdout, "%s%s\n", indent(depth).c_str(), Text(r.getMsgString()));
        if (r.getValueString().length() != 0)
            Out(stdout, "%s%s\n", indent(depth + 2).c_str(), Text(r.getValueString()));
    }
    std::fflush(stdout);
}
