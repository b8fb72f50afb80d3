// orvctl demo | info | version
#include "commands.h"
#include "domains.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>
#include <orvlib/version.h>

#include <algorithm>
#include <cstdio>

namespace {

// The system information; kNo when the library's load found problems.
int Info() {
    // Prints the library's system report; the exit code comes from the library's load status, not
    // from the report.
    OrvRecordA report;
    OrvMan::reportSysInfo(report);
    PrintReport(report);
    return OrvSysInfo::getLoadStatus().isError() ? kNo : kOk;
}

} // namespace

void AddInfoCommands(Commands& commands) {
    commands.add("demo", "The system information, then the domains (the default)", [] {
        int rc = Info();
        Out(stdout, "\n");
        // The higher of the two exit codes wins, so a failure (2) outranks a "no" (1) and both
        // outrank success.
        return std::max(rc, ShowDomains(false));
    });
    commands.add("info", "The system and domain information", Info);
    commands.add("version", "The library's version", [] {
        // Prints the version string the library reports at run time.
        Out(stdout, "orvlib %s\n", orvlib_version());
        return kOk;
    });
}
