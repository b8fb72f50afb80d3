/*
 * Wires the library to a test domain controller and runs the OpenLDAP tools against it.
 * OpenTestController must run first: it creates the temporary directory that Tool, ToolLines and
 * ToolCommand use for their input files and the password file, and stores its path in
 * TheDirectory. Seconds collects the wall times that ReportRatios turns into library/raw counters.
 */
#include "support/test_controller.h"

#include "platform/ads/environment.h"
#include "platform/dirsvc/open.h"
#include "platform/win/com.h"
#include "platform/wiring/defaults.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace bench {
namespace {

std::string& TheDirectory() {
    static std::string dir;
    return dir;
}

} // namespace

// Unset and empty variables both give "", so callers can't tell them apart.
std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

std::string const& RunDirectory() {
    return TheDirectory();
}

std::string OpenTestController(std::string const& runAs, DirectoryWrapper wrap) {
    if (Env("ORV_TEST_LDAP_URI").empty())
        return "no test controller: run `scripts/test-dc start DIR` and load its env";
    // mkdtemp replaces the XXXXXX in place, so dir then holds the created path.
    char dir[] = "/tmp/orvlib-bench.XXXXXX";
    if (!mkdtemp(dir)) return "no temporary directory";
    TheDirectory() = dir;
    // Registered only after the directory exists; at normal exit it removes the whole tree, the
    // password file included.
    std::atexit([] { std::filesystem::remove_all(TheDirectory()); });
    // A static library has no load hooks: wire the platform as the shared one's do, with its
    // state in the run's directory.
    setenv("ORVLIB_HOME", dir, 1);
    wiring::InstallPlatform();
    dirsvc::DirectoryLocation where;
    where.url = Env("ORV_TEST_LDAP_URI");
    where.domainDns = Env("ORV_TEST_DNS_DOMAIN");
    where.caCertFile = Env("ORV_TEST_LDAP_CACERT");
    where.machineUser = Env("ORV_TEST_ADMIN_UPN");
    where.machinePassword = Env("ORV_TEST_ADMIN_PASSWORD");
    std::string error;
    std::shared_ptr<dirsvc::Directory> directory = dirsvc::OpenDirectory(where, &error);
    if (!directory) return "could not open the test controller: " + error;
    // With a wrapper, such as the membership benchmarks' counter, the library sees only the
    // wrapped directory.
    ads::SetDirectory(wrap ? wrap(directory) : directory);
    ads::SetJoinRecord(ads::JoinRecord{"ORVHOST", where.domainDns, Env("ORV_TEST_NETBIOS_DOMAIN"),
                                       runAs, "S-1-5-21-1-2-3"});
    // The password reaches the tools through a 0600 file, never their command line.
    std::string pw = TheDirectory() + "/pw";
    { std::ofstream(pw) << ""; }
    chmod(pw.c_str(), 0600); // before the password goes in
    std::ofstream(pw) << Env("ORV_TEST_ADMIN_PASSWORD");
    // A negative HRESULT means failure; the directory set above stays set even then.
    if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) < 0) return "no COM";
    return "";
}

std::string ToolCommand(char const* tool, std::string const& file, std::string const& extra) {
    // -x makes a simple bind and -y reads the password from the run's file; -f appears only when a
    // file is given, and values are wrapped in single quotes.
    return "LDAPTLS_CACERT='" + Env("ORV_TEST_LDAP_CACERT") + "' " + tool + " -x -H '" +
           Env("ORV_TEST_LDAP_URI") + "' -D '" + Env("ORV_TEST_ADMIN_UPN") + "' -y '" +
           TheDirectory() + "/pw' " + (file.empty() ? "" : "-f '" + file + "' ") + extra;
}

bool Tool(char const* tool, std::string const& ldif, std::string const& extra) {
    // The same file is overwritten on every call.
    std::string file = TheDirectory() + "/in.ldif";
    std::ofstream(file) << ldif;
    // Output is discarded; only the exit status, 0 for success, decides the result.
    return std::system((ToolCommand(tool, file, extra) + " > /dev/null").c_str()) == 0;
}

bool ToolLines(char const* tool, std::string const& input, std::string const& extra,
               std::vector<std::string>& lines) {
    std::string file;
    if (!input.empty()) {
        file = TheDirectory() + "/in.txt";
        std::ofstream(file) << input;
    }
    // ldif-wrap=no keeps each value on one line, which RawList's prefix matching needs.
    FILE* p = popen((ToolCommand(tool, file, extra) + " -o ldif-wrap=no").c_str(), "r");
    if (!p) return false;
    // Character by character: a descriptor's base64 line is longer than any fixed buffer.
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    // A last line without a trailing newline is still kept.
    if (!line.empty()) lines.push_back(line);
    return pclose(p) == 0;
}

std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

void ReportRatios(benchmark::State& state, std::initializer_list<char const*> names) {
    for (auto _ : state) {
    }
    auto& s = Seconds();
    for (char const* what : names) {
        // operator[] gives 0 for a name that was never timed, and a raw side of 0 leaves that
        // counter out. For example, library 2.0 s over raw 0.5 s gives 4.
        double library = s[std::string("library/") + what];
        double raw = s[std::string("raw/") + what];
        if (raw > 0) state.counters[std::string("library/raw ") + what] = library / raw;
    }
}

} // namespace bench
