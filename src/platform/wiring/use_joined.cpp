#include "platform/wiring/join.h"

#include "platform/ads/environment.h"
#include "platform/win/ascii.h"
#include "platform/wiring/join_record.h"

#include <unistd.h>

namespace {

std::string First(dirsvc::Entry const& e, char const* name) {
    dirsvc::Attribute const* a = e.find(name);
    return a && !a->values.empty() ? a->values.front() : std::string();
}

// The domain's NetBIOS name from its crossRef in the configuration partition.
std::string NetBiosName(std::string const& domain) {
    // Its own directory: the join record is read under the stand-ins' lock.
    std::shared_ptr<dirsvc::Directory> directory = wiring::OpenJoinedDirectory(nullptr);
    std::shared_ptr<dirsvc::Connection> c;
    if (!directory || !directory->connect({}, dirsvc::Credentials{}, c).ok()) return {};
    dirsvc::SearchRequest root;
    root.scope = dirsvc::Scope::Base;
    root.attributes = {"configurationNamingContext"};
    dirsvc::SearchResult rootOut;
    if (!c->search(root, rootOut).ok() || rootOut.entries.empty()) return {};
    dirsvc::SearchRequest refs;
    refs.base = "CN=Partitions," + First(rootOut.entries[0], "configurationNamingContext");
    refs.scope = dirsvc::Scope::OneLevel;
    refs.filter = "(&(objectClass=crossRef)(nETBIOSName=*))";
    refs.attributes = {"dnsRoot", "nETBIOSName"};
    dirsvc::SearchResult out;
    if (!c->search(refs, out).ok()) return {};
    for (dirsvc::Entry const& e : out.entries)
        if (AsciiIEquals(First(e, "dnsRoot"), domain)) return First(e, "nETBIOSName");
    return {};
}

std::optional<ads::JoinRecord> JoinedRecord() {
    std::optional<wiring::JoinRecordData> data;
    if (wiring::ReadJoinRecord(data) != 0 || !data) return std::nullopt;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string computer = host;
    computer = AsciiUpperCopy(computer.substr(0, computer.find('.')));
    ads::JoinRecord record;
    record.computerName = computer;
    record.domainDns = data->domain;
    record.domainNetBios = NetBiosName(data->domain);
    // A DOMAIN\account runs as that account; other forms as the machine.
    if (data->account.find('\\') != std::string::npos) record.runAsAccount = data->account;
    return record;
}

} // namespace

namespace wiring {

void UseJoinedDirectory() {
    std::optional<JoinRecordData> data;
    if (ReadJoinRecord(data) != 0 || !data) return; // the embedded defaults stand
    ads::SetDirectoryFactory([] { return OpenJoinedDirectory(nullptr); });
    ads::SetJoinRecordSource(JoinedRecord);
}

} // namespace wiring
