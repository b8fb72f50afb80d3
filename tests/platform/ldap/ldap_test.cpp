// The parts of the LDAP client that need no server: URLs, control encodings, refusals made
// before any traffic.
#include "platform/ldap/controls.h"
#include "platform/ldap/ldap_directory.h"
#include "platform/ldap/url.h"

#include <gtest/gtest.h>

namespace ldapdir {
namespace {

// Each case gives a URL, whether ParseServerUrl must accept it, and, when accepted, its TLS flag,
// host and port. The port defaults by scheme: 636 for ldaps, 389 for ldap. A bracketed IPv6 host
// comes back without brackets, and a trailing slash is allowed. An empty host, another scheme,
// port 0, port 99999, a DN or query part, and user info are each refused.
TEST(ServerUrl, ParsesSchemeHostAndPort) {
    struct Case {
        char const* url;
        bool ok;
        bool tls;
        char const* host;
        int port;
    } const cases[] = {
        {"ldaps://127.0.0.1:636", true, true, "127.0.0.1", 636},
        {"ldaps://dc1.corp.example.test", true, true, "dc1.corp.example.test", 636},
        {"ldap://dc1/", true, false, "dc1", 389},
        {"ldap://[::1]:3268", true, false, "::1", 3268},
        {"ldap://", false, false, "", 0},
        {"http://dc1", false, false, "", 0},
        {"ldap://dc1:0", false, false, "", 0},
        {"ldap://dc1:99999", false, false, "", 0},
        {"ldap://dc1/DC=corp??sub", false, false, "", 0},
        {"ldap://user@dc1", false, false, "", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = ParseServerUrl(c.url);
        ASSERT_EQ(url.has_value(), c.ok);
        // For refused cases only has_value() is checked; their remaining columns are never
        // compared.
        if (!c.ok) continue;
        EXPECT_EQ(url->tls, c.tls);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
    }
}

TEST(ServerUrl, DerivesCatalogAndPlainPorts) {
    auto url = ParseServerUrl("ldaps://10.0.0.5");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->globalCatalog().text(), "ldaps://10.0.0.5:3269");
    EXPECT_EQ(url->plain().text(), "ldap://10.0.0.5:389");
    EXPECT_EQ(url->globalCatalog().plain().text(), "ldap://10.0.0.5:3268");
}

// Copies the control's value out by bv_len rather than up to a terminator, then frees the control,
// so the caller is left holding only the string.
std::string Value(LDAPControl* c) {
    std::string v(c->ldctl_value.bv_val, c->ldctl_value.bv_len);
    ldap_control_free(c);
    return v;
}

// The expected strings are built with an explicit length of 5, so every byte of the encoded value
// is compared. The FlagControl check requires the OID and critical flag to be set with no value at
// all.
TEST(Controls, EncodeAsActiveDirectoryExpects) {
    EXPECT_EQ(Value(SdFlagsControl(4)), std::string("\x30\x03\x02\x01\x04", 5));
    EXPECT_EQ(Value(SdFlagsControl(15)), std::string("\x30\x03\x02\x01\x0f", 5));
    EXPECT_EQ(Value(ExtendedDnControl()), std::string("\x30\x03\x02\x01\x01", 5));
    LDAPControl* tree = FlagControl(kOidTreeDelete, true);
    ASSERT_TRUE(tree);
    EXPECT_STREQ(tree->ldctl_oid, "1.2.840.113556.1.4.805");
    EXPECT_TRUE(tree->ldctl_iscritical);
    EXPECT_EQ(tree->ldctl_value.bv_val, nullptr);
    ldap_control_free(tree);
}

// The URL points at a port where nothing listens, so a refusal that needed the network would come
// back with a different code.
TEST(LdapDirectory, RefusesAnEmptyPasswordWithoutBinding) {
    LdapOptions options;
    // Nothing listens here: a refusal that needed the network would fail differently.
    options.url = "ldaps://127.0.0.1:1";
    options.domainDns = "corp.example.test";
    auto directory = OpenLdapDirectory(options);
    ASSERT_TRUE(directory);
    dirsvc::Credentials who;
    who.kind = dirsvc::Credentials::Kind::Simple;
    who.user = "CORP\\alice";
    std::shared_ptr<dirsvc::Connection> c;
    // A default Endpoint with Simple credentials and no password must be refused locally. The
    // refusal must carry the invalid-credentials code and a diagnostic containing "data 52e", and
    // must leave the out connection empty.
    dirsvc::Result r = directory->connect({}, who, c);
    EXPECT_EQ(r.code, dirsvc::LdapInvalidCredentials);
    EXPECT_NE(r.diagnostic.find("data 52e"), std::string::npos);
    EXPECT_FALSE(c);
}

// The URL has a DN and attribute part, which ParseServerUrl refuses. OpenLdapDirectory must then
// return nothing, with error text that contains the URL's scheme prefix.
TEST(LdapDirectory, RejectsUrlsItCannotUse) {
    LdapOptions options;
    options.url = "ldap://dc1/DC=corp,DC=example?cn";
    std::string error;
    EXPECT_FALSE(OpenLdapDirectory(options, &error));
    EXPECT_NE(error.find("ldap://"), std::string::npos);
}

} // namespace
} // namespace ldapdir
