/*
 * Describes the two servers the behavioural tests run against. One is an embedded directory opened
 * in process with a fixed demo password, a fixed service account and a fixed trusted partner. The
 * other is a real controller whose address, credentials, base DN and optional partner all come
 * from ORV_TEST_* environment variables. Both functions return nullopt when the directory cannot
 * be opened, and the real one also when ORV_TEST_LDAP_URI is unset.
 */
#include "servers.h"

#include "platform/dirsvc/open.h"
#include "platform/embedded/embedded.h"

#include <cstdlib>

namespace behaviour {

namespace {

constexpr char kDemoPassword[] = "Behaviour-Test-1";

// An unset variable reads as an empty string, which the checks below treat as absent.
std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

// Each byte becomes one char16_t, so only ASCII text converts faithfully.
std::u16string Wide(std::string const& s) {
    return std::u16string(s.begin(), s.end());
}

// Host, domain names and domain SID are fixed; only the account the process runs as differs
// between servers.
ads::JoinRecord Join(std::string const& runAs) {
    return {"ORVHOST", "corp.example.test", "CORP", runAs,
            "S-1-5-21-3000000001-3000000002-3000000003"};
}

} // namespace

std::optional<Server> EmbeddedServer() {
    embedded::EmbeddedOptions options;
    options.demoPassword = kDemoPassword;
    std::string error;
    auto directory = OpenEmbeddedDirectory("", options, &error);
    if (!directory) return std::nullopt;
    TrustedForest partner{"partner.example.test", "PARTNER", u"PARTNER\\Administrator",
                          Wide(kDemoPassword),    "paula",   kDemoPassword};
    return Server{directory,       Join("CORP\\orvsvc"), "DC=corp,DC=example,DC=test",
                  u"CORP\\orvsvc", Wide(kDemoPassword),  partner};
}

std::optional<Server> SambaServer(std::string const& url) {
    // The variable must be set even when `url` is given, because `url` only replaces the address
    // used to reach the controller.
    if (Env("ORV_TEST_LDAP_URI").empty()) return std::nullopt;
    dirsvc::DirectoryLocation where;
    where.url = url.empty() ? Env("ORV_TEST_LDAP_URI") : url;
    where.domainDns = Env("ORV_TEST_DNS_DOMAIN");
    where.caCertFile = Env("ORV_TEST_LDAP_CACERT");
    where.machineUser = Env("ORV_TEST_ADMIN_UPN");
    where.machinePassword = Env("ORV_TEST_ADMIN_PASSWORD");
    std::string error;
    auto directory = dirsvc::OpenDirectory(where, &error);
    if (!directory) return std::nullopt;
    std::optional<TrustedForest> partner;
    if (!Env("ORV_TEST_PARTNER_LDAP_URI").empty())
        partner = TrustedForest{Env("ORV_TEST_PARTNER_DNS_DOMAIN"),
                                Env("ORV_TEST_PARTNER_NETBIOS_DOMAIN"),
                                Wide(Env("ORV_TEST_PARTNER_NETBIOS_DOMAIN") + "\\" +
                                     Env("ORV_TEST_PARTNER_ADMIN_USER")),
                                Wide(Env("ORV_TEST_PARTNER_ADMIN_PASSWORD")),
                                Env("ORV_TEST_PARTNER_USER"),
                                Env("ORV_TEST_PARTNER_USER_PASSWORD")};
    return Server{directory,
                  Join(""),
                  Env("ORV_TEST_BASE_DN"),
                  u"CORP\\" + Wide(Env("ORV_TEST_ADMIN_USER")),
                  Wide(Env("ORV_TEST_ADMIN_PASSWORD")),
                  partner};
}

} // namespace behaviour
