#include "platform/wiring/join.h"

#include "platform/ads/dnutil.h"
#include "platform/ads/environment.h"
#include "platform/machine/local_accounts.h"
#include "platform/win/ascii.h"
#include "platform/wiring/computer_account.h"

namespace {

std::string First(dirsvc::Entry const& e, char const* name) {
    dirsvc::Attribute const* a = e.find(name);
    return a && !a->values.empty() ? a->values.front() : std::string();
}

// The one entry `filter` finds under `base` (a base read when `filter` is empty).
std::optional<dirsvc::Entry> FindOne(dirsvc::Connection& c, std::string const& base,
                                     std::string const& filter,
                                     std::vector<std::string> attributes) {
    dirsvc::SearchRequest request;
    request.base = base;
    if (filter.empty())
        request.scope = dirsvc::Scope::Base;
    else
        request.filter = filter;
    request.attributes = std::move(attributes);
    dirsvc::SearchResult out;
    if (!c.search(request, out).ok() || out.entries.size() != 1) return std::nullopt;
    return out.entries.front();
}

// The domain's NetBIOS name from its crossRef in the configuration partition.
std::string NetBiosName(dirsvc::Connection& c, std::string const& domain) {
    auto root = FindOne(c, "", "", {"configurationNamingContext"});
    if (!root) return {};
    dirsvc::SearchRequest refs;
    refs.base = "CN=Partitions," + First(*root, "configurationNamingContext");
    refs.scope = dirsvc::Scope::OneLevel;
    refs.filter = "(&(objectClass=crossRef)(nETBIOSName=*))";
    refs.attributes = {"dnsRoot", "nETBIOSName"};
    dirsvc::SearchResult out;
    if (!c.search(refs, out).ok()) return {};
    for (dirsvc::Entry const& e : out.entries)
        if (AsciiIEquals(First(e, "dnsRoot"), domain)) return First(e, "nETBIOSName");
    return {};
}

// The sAMAccountName of the join's account, written as DOMAIN\name, user@domain, a DN or a
// bare name of the domain; empty when the directory does not know it.
std::string AccountName(dirsvc::Connection& c, std::string const& domainDns,
                        std::string const& account) {
    std::string base = ads::DnOfDnsName(domainDns);
    auto sam = [&](std::string const& name) {
        return FindOne(c, base, "(sAMAccountName=" + ads::EscapeFilterValue(name) + ")",
                       {"sAMAccountName"});
    };
    std::optional<dirsvc::Entry> found;
    size_t sep = account.find_first_of("\\/");
    size_t at = account.rfind('@');
    if (sep != std::string::npos) {
        found = sam(account.substr(sep + 1));
    } else if (at != std::string::npos) {
        found = FindOne(c, base, "(userPrincipalName=" + ads::EscapeFilterValue(account) + ")",
                        {"sAMAccountName"});
        // A domain accepts name@its-dns-name for every account, with or without a UPN.
        if (!found && AsciiIEquals(account.substr(at + 1), domainDns))
            found = sam(account.substr(0, at));
    } else if (account.find('=') != std::string::npos) {
        found = FindOne(c, account, "", {"sAMAccountName"});
    } else {
        found = sam(account);
    }
    return found ? First(*found, "sAMAccountName") : std::string();
}

} // namespace

namespace wiring {

std::string MachineDomainSid() {
    std::string sid;
    return local::MachineSid(sid) == 0 ? sid : std::string();
}

ads::JoinRecord JoinedRecordOf(JoinRecordData const& data) {
    ads::JoinRecord record;
    // A record from before joins made computer accounts names the host.
    record.computerName = data.computerName.empty() ? DefaultComputerName() : data.computerName;
    record.domainDns = data.domain;
    record.allowUnverifiedKdc = data.allowUnverifiedKdc;
    record.machineDomainSid = MachineDomainSid();
    // Its own directory: the join record is read under the stand-ins' lock.
    std::shared_ptr<dirsvc::Directory> directory = OpenJoinedDirectory(nullptr);
    std::shared_ptr<dirsvc::Connection> c;
    std::string name;
    if (directory && directory->connect({}, dirsvc::Credentials{}, c).ok()) {
        record.domainNetBios = NetBiosName(*c, data.domain);
        name = AccountName(*c, data.domain, data.account);
    }
    if (!name.empty() && !record.domainNetBios.empty())
        record.runAsAccount = record.domainNetBios + "\\" + name;
    else if (data.account.find('\\') != std::string::npos)
        record.runAsAccount = data.account;
    return record;
}

void UseJoinedDirectory() {
    std::optional<JoinRecordData> data;
    if (ReadJoinRecord(data) != 0 || !data) return; // the embedded defaults stand
    ads::SetDirectoryFactory([] { return OpenJoinedDirectory(nullptr); });
    ads::SetJoinRecordSource([]() -> std::optional<ads::JoinRecord> {
        std::optional<JoinRecordData> joined;
        if (ReadJoinRecord(joined) != 0 || !joined) return std::nullopt;
        return JoinedRecordOf(*joined);
    });
}

} // namespace wiring
