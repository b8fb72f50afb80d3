// orvctl: drives the library the way an administrator would.
#include "domains.h"
#include "join.h"
#include "search.h"

#include <orvlib/join.h>
#include <orvlib/orvlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: orvctl [COMMAND ...]   (no command: demo)\n"
                         "  demo          the system information, then the domains\n"
                         "  join URL --domain DNS --user ACCOUNT   use a real domain\n"
                         "  join embedded the embedded directory again\n"
                         "  version       the library's version\n"
                         "  info          the system and domain information\n"
                         "  domains       the current domain, the forest's domains, external trusts\n"
                         "  find NAME     DN, GUID, SID and account of NAME (DN, DOMAIN\\account,\n"
                         "                principal name or GUID)\n"
                         "  ls DN [--recursive] [--class C]...   the children of a container\n"
                         "  search BASE FILTER ATTR... [--sort ATTR] [--json]\n"
                         "  name NAME     NAME in every directory name format (--type: 1 DN,\n"
                         "                2 canonical, 3 NT4, 4 display, 5 domain simple,\n"
                         "                6 enterprise simple, 7 GUID, 8 unknown (default),\n"
                         "                9 UPN, 10 canonical ex, 11 SPN, 12 SID)\n");
    return 2;
}

int info() {
    OrvRecordA report;
    OrvMan::reportSysInfo(report);
    OrvMan::printReport(report, OrvString());
    OrvStatus const& status = OrvSysInfo::getLoadStatus();
    return status.isError() ? 1 : 0;
}

int name(int argc, char** argv) {
    if (argc < 3) return usage();
    int type = 8;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--type") != 0 || i + 1 >= argc) return usage();
        char* end = nullptr;
        long t = std::strtol(argv[++i], &end, 10);
        if (*end != 0 || t < 1 || t > 12) return usage();
        type = static_cast<int>(t);
    }
    OrvRecordA report;
    OrvMan::reportNameInfo(OrvString(argv[2]), type, report);
    OrvMan::printReport(report, OrvString());
    // Nothing translated: the name was not found.
    return report.entries() > 0 && report.index(0).getKeyString().length() != 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    char const* cmd = argc > 1 ? argv[1] : "demo";
    orvlib_use_joined_directory();
    if (std::strcmp(cmd, "version") == 0) {
        std::printf("orvlib %s\n", orvlib_version());
        return 0;
    }
    if (std::strcmp(cmd, "demo") == 0) {
        int rc = info();
        std::printf("\n");
        return DomainsCommand() | rc;
    }
    if (std::strcmp(cmd, "info") == 0) return info();
    if (std::strcmp(cmd, "name") == 0) return name(argc, argv);
    if (std::strcmp(cmd, "domains") == 0) return DomainsCommand();
    if (std::strcmp(cmd, "find") == 0) return argc == 3 ? FindCommand(argv[2]) : usage();
    if (std::strcmp(cmd, "join") == 0) return JoinCommand(argc - 2, argv + 2);
    if (std::strcmp(cmd, "ls") == 0) return LsCommand(argc - 2, argv + 2);
    if (std::strcmp(cmd, "search") == 0) return SearchCommand(argc - 2, argv + 2);
    return usage();
}
