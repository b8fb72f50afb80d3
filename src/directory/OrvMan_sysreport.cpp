// The system and name reports, and printing a report.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>

#include "runtime/call_context.h"
#include "runtime/orv_thread.h"

#include <cstdio>
#include <string>

void OrvMan::reportSysInfo(OrvRecordA& out) {
    OrvSysInfo::loadInfo();
    out.insertRep(0, "System Information");
    // Each line goes in with 1 as the level argument, under the heading inserted with 0: label as
    // key, value second, last argument empty.
    auto line = [&out](char const* label, OrvString const& value) {
        out.insertRep(1, OrvString(label), value, OrvString());
    };
    line("User name", OrvSysInfo::getUserName().getKeyString());
    line("User DN", OrvSysInfo::getUserName().getValueString());
    line("Computer name", OrvSysInfo::getComputerName().getKeyString());
    line("Computer DN", OrvSysInfo::getComputerName().getValueString());
    line("domainDNS", OrvSysInfo::getDomainDNSName());
    line("forest DNS", OrvSysInfo::getForestDNSName());
    line("site name", OrvSysInfo::getSiteName());
    line("domain short name", OrvSysInfo::getDomainShortName());
    line("DC DNS", OrvSysInfo::getDCName());
    // The mode goes in as the word "Native" or "Mixed".
    line("Domain Mode", OrvString(OrvSysInfo::isNativeMode() ? "Native" : "Mixed"));
}

void OrvMan::reportNameInfo(OrvString const& name, int type, OrvRecordA& out) {
    OrvCallScope scope("OrvMan::reportNameInfo");
    // Directory work initialises COM on the calling thread once.
    OrvThread::InitComEx("OrvMan::reportNameInfo");
    OrvNameInfo info;
    info.set(name, type);
    // The entries hold references into info, so the table is only valid while info lives, which
    // covers this function.
    struct {
        char const* label;
        OrvString const& value;
    } const lines[] = {
        {"DN", info.DN},
        {"canonical", info.canonical},
        {"nt4", info.nt4},
        {"display", info.display},
        {"domainSimple", info.domainSimple},
        {"enterpriseSimple", info.enterpriseSimple},
        {"guid", info.guid},
        {"upn", info.upn},
        {"canonicalExt", info.canonicalExt},
        {"servicePrincipalName", info.servicePrincipalName},
        {"sid", info.sid},
    };
    // Every field gets a line, in the table's order and with level 0, even when its value is
    // empty.
    for (auto const& l : lines)
        out.insertRep(0, OrvString(l.label), l.value, OrvString());
}

namespace {

// The named file opened for appending, or standard output for an empty name.
class ReportOutput {
public:
    // No file is opened for an empty name. If fopen fails, m_file stays null and get() falls back
    // to stdout.
    explicit ReportOutput(OrvString const& fileName) {
        if (fileName.length() != 0) m_file = std::fopen(static_cast<char const*>(fileName), "a");
    }
    // Only a file this object opened is closed; stdout is never closed.
    ~ReportOutput() {
        if (m_file) std::fclose(m_file);
    }
    ReportOutput(ReportOutput const&) = delete;
    ReportOutput& operator=(ReportOutput const&) = delete;
    std::FILE* get() const { return m_file ? m_file : stdout; }

private:
    std::FILE* m_file = nullptr;
};

void indent(std::FILE* f, int depth) {
    for (int i = 0; i < depth; ++i)
        std::fputs("    ", f);
}

} // namespace

void OrvMan::printReport(OrvRecordA const& report, OrvString const& fileName) {
    ReportOutput out(fileName);
    std::FILE* f = out.get();
    int depth = 0;
    for (unsigned i = 0; i < report.entries(); ++i) {
        OrvRecord const& r = report.index(i);
        char const* key = static_cast<char const*>(r.getKeyString());
        int code = r.getCode();
        // Codes 800 to 819 are heading records and set the depth for the records after them. Depth
        // is code minus 800, and anything above 10 resets it to 0: 803 indents 12 spaces, 815
        // indents none.
        if (code >= 800 && code <= 819) {
            depth = code - 800 > 10 ? 0 : code - 800;
            indent(f, depth);
            char const* msg = static_cast<char const*>(r.getMsgString());
            // With an empty key, only the message is printed.
            if (*key != 0)
                std::fprintf(f, "%s : %s\n", key, msg);
            else
                std::fprintf(f, "%s\n", msg);
            // A non-empty value goes on its own line, two levels deeper than the heading.
            if (r.getValueString().length() != 0) {
                indent(f, depth + 2);
                std::fprintf(f, "%-s\n", static_cast<char const*>(r.getValueString()));
            }
        } else {
            // Any other record prints only its key, one level below the last heading; before any
            // heading, depth 0 gives 4 spaces.
            indent(f, depth + 1);
            std::fprintf(f, "%s\n", key);
        }
    }
    // Flushed so output reaches the file or stdout before the file is closed, or while stdout
    // stays open.
    std::fflush(f);
}

void OrvMan::printReport(OrvStringA const& lines, OrvString const& fileName) {
    ReportOutput out(fileName);
    std::FILE* f = out.get();
    // Each string is written as is, with no newline added.
    for (unsigned i = 0; i < lines.entries(); ++i)
        std::fprintf(f, "%s", static_cast<char const*>(lines.index(i)));
    std::fflush(f);
}
