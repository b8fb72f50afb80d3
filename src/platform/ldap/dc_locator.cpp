/*
 * Locates AD domain controllers through DNS. LocateDomainControllers checks the domain name, opens
 * a private resolver aimed at the configured name server, and asks for the _ldap._tcp.dc._msdcs
 * SRV records. It parses them with ParseSrvAnswer, orders them with OrderSrvTargets using a system
 * random draw, and then asks for A records of any target the answer left without addresses.
 * ResolveAddresses uses the same kind of resolver for a plain host name, while HostAddress goes
 * through the system's getaddrinfo instead. Each call opens and closes its own Resolver, so no
 * resolver state is shared.
 */
#include "platform/ldap/dc_locator.h"

#include "platform/win/ascii.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/random.h>

#include <algorithm>
#include <map>

namespace ldapdir {

namespace {

using dirsvc::Result;

// Drops one trailing dot and lower-cases the rest, so "DC1.Corp.Test." and "dc1.corp.test" compare
// equal when additional records are matched to SRV targets.
std::string Lower(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return AsciiLowerCopy(name);
}

// DNS fields are big-endian: the bytes 0x01 0xBB read as 443.
std::uint16_t Get16(unsigned char const* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// A resolver state of our own: thread-safe, and asking only the chosen server.
class Resolver {
public:
    // res_ninit fills a per-instance state. The replaced server list holds one entry with nscount
    // 1, so only that server is asked.
    Result open(LocatorOptions const& options) {
        if (res_ninit(&m_state) != 0)
            return Result::error(dirsvc::LdapLocalError, "cannot set up a DNS resolver");
        // Set as soon as res_ninit succeeds, so the destructor closes the state even when a bad
        // name server address returns an error below.
        m_open = true;
        if (!options.nameServer.empty()) {
            sockaddr_in server{};
            server.sin_family = AF_INET;
            server.sin_port = htons(NS_DEFAULTPORT);
            if (inet_pton(AF_INET, options.nameServer.c_str(), &server.sin_addr) != 1)
                return Result::error(dirsvc::LdapParamError,
                                     "not an IPv4 DNS server address: " + options.nameServer);
            m_state.nsaddr_list[0] = server;
            m_state.nscount = 1;
        }
        // Zero or negative options are raised to 1: every query gets at least one attempt of at
        // least one second.
        m_state.retrans = std::max(1, options.timeoutSeconds);
        m_state.retry = std::max(1, options.attempts);
        m_server = options.nameServer.empty() ? "the system's DNS server" : options.nameServer;
        return Result::success();
    }

    ~Resolver() {
        if (m_open) res_nclose(&m_state);
    }

    // The answer to one question; a missing name or record is LdapNoSuchObject.
    Result query(std::string const& name, int type, std::vector<unsigned char>& answer) {
        // 65535 bytes is the largest DNS message. res_nquery returns the answer's real length,
        // which the resize below trims to.
        answer.assign(65535, 0);
        int n = res_nquery(&m_state, name.c_str(), ns_c_in, type, answer.data(),
                           static_cast<int>(answer.size()));
        if (n < 0) {
            answer.clear();
            // Only a definite "no such name" or "no such record" becomes LdapNoSuchObject.
            // Anything else (try again, no recovery) is reported as the server not answering,
            // which callers treat as retryable.
            switch (m_state.res_h_errno) {
            case HOST_NOT_FOUND:
            case NO_DATA:
                return Result::error(dirsvc::LdapNoSuchObject, "no DNS record " + name);
            default:
                return Result::error(dirsvc::LdapServerDown,
                                     m_server + " did not answer for " + name);
            }
        }
        answer.resize(static_cast<std::size_t>(n));
        return Result::success();
    }

private:
    struct __res_state m_state {};
    bool m_open = false;
    std::string m_server;
};

// The IPv4 addresses of `host` in an answer to an A question.
std::vector<std::string> ParseAddresses(std::vector<unsigned char> const& answer) {
    // Skips answer records that are not A records or whose data is not 4 bytes, such as a CNAME on
    // the way. One record that cannot be parsed discards them all.
    std::vector<std::string> out;
    ns_msg msg;
    if (ns_initparse(answer.data(), static_cast<int>(answer.size()), &msg) != 0) return out;
    for (int i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) != 0) return {};
        if (ns_rr_type(rr) != ns_t_a || ns_rr_rdlen(rr) != 4) continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, ns_rr_rdata(rr), text, sizeof text)) out.push_back(text);
    }
    return out;
}

std::uint32_t SystemDraw(std::uint32_t n) {
    std::uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) != sizeof r) return 0;
    // r % (n + 1) lands in [0, n]. For n == UINT32_MAX, n + 1 would wrap to 0, so the raw value is
    // used. A failed getrandom yields 0, which picks the first target of a group.
    return n == UINT32_MAX ? r : r % (n + 1);
}

} // namespace

Result ParseSrvAnswer(unsigned char const* answer, std::size_t size, std::vector<SrvTarget>& out) {
    ns_msg msg;
    // Sizes over 65535 cannot be a DNS message and would not fit the int that ns_initparse takes.
    if (answer == nullptr || size > 65535 ||
        ns_initparse(answer, static_cast<int>(size), &msg) != 0)
        return Result::error(dirsvc::LdapDecodingError, "malformed DNS answer");
    std::vector<SrvTarget> targets;
    for (int i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) != 0)
            return Result::error(dirsvc::LdapDecodingError, "malformed DNS answer record");
        if (ns_rr_type(rr) != ns_t_srv) continue; // e.g. a CNAME on the way
        // SRV data is priority, weight and port (2 bytes each) followed by the target name, so at
        // least 7 bytes: 6 plus the root label. dn_expand resolves compression pointers against
        // the whole message.
        if (ns_rr_rdlen(rr) < 7)
            return Result::error(dirsvc::LdapDecodingError, "short SRV record");
        unsigned char const* rd = ns_rr_rdata(rr);
        char host[NS_MAXDNAME];
        if (dn_expand(ns_msg_base(msg), ns_msg_end(msg), rd + 6, host, sizeof host) < 0)
            return Result::error(dirsvc::LdapDecodingError, "malformed SRV target");
        SrvTarget t;
        t.priority = Get16(rd);
        t.weight = Get16(rd + 2);
        t.port = Get16(rd + 4);
        t.host = Lower(host);
        if (t.host.empty()) continue; // "." says the service is not offered here
        targets.push_back(std::move(t));
    }
    // Addresses the server sent along, so that no second question is needed.
    for (int i = 0; i < ns_msg_count(msg, ns_s_ar); ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_ar, i, &rr) != 0)
            return Result::error(dirsvc::LdapDecodingError, "malformed DNS additional record");
        if (ns_rr_type(rr) != ns_t_a || ns_rr_rdlen(rr) != 4) continue;
        char text[INET_ADDRSTRLEN];
        if (!inet_ntop(AF_INET, ns_rr_rdata(rr), text, sizeof text)) continue;
        for (SrvTarget& t : targets)
            if (t.host == Lower(ns_rr_name(rr))) t.addresses.push_back(text);
    }
    // `out` is replaced only here, after the whole answer has parsed.
    out = std::move(targets);
    return Result::success();
}

void OrderSrvTargets(std::vector<SrvTarget>& targets,
                     std::function<std::uint32_t(std::uint32_t)> const& draw) {
    // stable_sort keeps the answer's order among targets of equal priority.
    std::stable_sort(targets.begin(), targets.end(), [](SrvTarget const& a, SrvTarget const& b) {
        return a.priority < b.priority;
    });
    std::vector<SrvTarget> ordered;
    ordered.reserve(targets.size());
    auto begin = targets.begin();
    while (begin != targets.end()) {
        // The list is sorted, so [begin, end) is exactly one priority's targets.
        auto end = std::find_if(begin, targets.end(),
                                [&](SrvTarget const& t) { return t.priority != begin->priority; });
        // Zero weights first, as the RFC asks, so they get a small chance only.
        std::vector<SrvTarget> group(std::make_move_iterator(begin), std::make_move_iterator(end));
        std::stable_partition(group.begin(), group.end(),
                              [](SrvTarget const& t) { return t.weight == 0; });
        while (!group.empty()) {
            std::uint32_t total = 0;
            for (SrvTarget const& t : group)
                total += t.weight;
            // With weights 0, 10, 30 the total is 40. A draw of 0 picks the weight-0 target
            // (running sum 0 >= 0), 5 picks the second (10), and 25 picks the third (40). The
            // chosen target is removed and the draw repeats. min keeps an oversized draw in range,
            // and `chosen` defaults to the last target.
            std::uint32_t pick = std::min(draw(total), total);
            std::uint32_t sum = 0;
            size_t chosen = group.size() - 1;
            for (size_t i = 0; i < group.size(); ++i) {
                sum += group[i].weight;
                if (sum >= pick) {
                    chosen = i;
                    break;
                }
            }
            ordered.push_back(std::move(group[chosen]));
            group.erase(group.begin() + static_cast<std::ptrdiff_t>(chosen));
        }
        begin = end;
    }
    targets = std::move(ordered);
}

Result LocateDomainControllers(std::string const& domainDns, LocatorOptions const& options,
                               std::vector<SrvTarget>& out) {
    out.clear();
    std::string domain = Lower(domainDns);
    // The check runs after lower-casing. 253 is the longest DNS name, and only letters, digits,
    // hyphens and dots are accepted.
    if (domain.empty() || domain.size() > 253 ||
        domain.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") != std::string::npos)
        return Result::error(dirsvc::LdapParamError, "not a DNS domain name: " + domainDns);
    Resolver resolver;
    if (Result r = resolver.open(options); !r.ok()) return r;
    std::vector<unsigned char> answer;
    if (Result r = resolver.query("_ldap._tcp.dc._msdcs." + domain, ns_t_srv, answer); !r.ok())
        return r;
    std::vector<SrvTarget> targets;
    if (Result r = ParseSrvAnswer(answer.data(), answer.size(), targets); !r.ok()) return r;
    // An answer with no SRV records, or only "." targets, means the domain has no controller here.
    if (targets.empty())
        return Result::error(dirsvc::LdapNoSuchObject, "no domain controller of " + domain);
    OrderSrvTargets(targets, SystemDraw);
    for (SrvTarget& t : targets) {
        if (!t.addresses.empty()) continue;
        // A failed A query leaves the target in the list with no addresses. `answer` is reused for
        // each query.
        if (resolver.query(t.host, ns_t_a, answer).ok()) t.addresses = ParseAddresses(answer);
    }
    out = std::move(targets);
    return Result::success();
}

std::string HostAddress(std::string const& host) {
    in_addr literal{};
    if (inet_pton(AF_INET, host.c_str(), &literal) == 1) return host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only the first IPv4 result is used. A lookup failure returns an empty string.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
              sizeof text);
    freeaddrinfo(found);
    return text;
}

Result ResolveAddresses(std::string const& host, LocatorOptions const& options,
                        std::vector<std::string>& out) {
    out.clear();
    Resolver resolver;
    if (Result r = resolver.open(options); !r.ok()) return r;
    std::vector<unsigned char> answer;
    // The name is lower-cased and stripped of a trailing dot before it is asked. An answer without
    // an A record is LdapNoSuchObject, as is a missing name.
    if (Result r = resolver.query(Lower(host), ns_t_a, answer); !r.ok()) return r;
    out = ParseAddresses(answer);
    if (out.empty()) return Result::error(dirsvc::LdapNoSuchObject, "no address for " + host);
    return Result::success();
}

} // namespace ldapdir
