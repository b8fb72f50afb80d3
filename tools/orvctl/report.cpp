#include "report.h"

#include "commands.h"
#include "text_output.h"

#include <cstdio>

namespace {

// The library's "user not found" and "no domain found", and the directory's "no such object".
bool IsNotFound(int code) {
    return code == 155 || code == 134 || static_cast<unsigned>(code) == 0x80072030u;
}

// The user lookups' "not found": a general failure whose value says so.
bool IsUserNotFound(OrvRecord const& r) {
    return static_cast<unsigned>(r.getCode()) == 0x80004005u &&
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
