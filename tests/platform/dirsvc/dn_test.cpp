// A controller's site, read from where its server object sits in the configuration.
#include "platform/dirsvc/dn.h"

#include <gtest/gtest.h>

namespace {

TEST(Dn, SiteOfAControllersServerObject) {
    struct {
        char const* serverDn;
        char const* site;
    } const cases[] = {
        {"CN=DC1,CN=Servers,CN=Default-First-Site-Name,CN=Sites,CN=Configuration,DC=corp,DC=test",
         "Default-First-Site-Name"},
        {"cn=DC1,cn=servers,cn=Lyon,cn=sites,cn=Configuration,DC=corp,DC=test", "Lyon"},
        {"CN=DC1,CN=Servers,CN=Lyon\\, East,CN=Sites,CN=Configuration,DC=corp,DC=test",
         "Lyon, East"},
        {"CN=DC1,CN=Computers,CN=Lyon,CN=Sites,CN=Configuration,DC=corp,DC=test", ""},
        {"CN=DC1,CN=Servers,CN=Lyon,CN=Subnets,CN=Configuration,DC=corp,DC=test", ""},
        {"CN=DC1,CN=Servers,CN=Lyon", ""},
        {"not a DN", ""},
        {"", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(dirsvc::siteOfServer(c.serverDn), c.site) << c.serverDn;
}

} // namespace
