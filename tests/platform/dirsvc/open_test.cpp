// Opening a directory by URL: the scheme picks the backend, without regard to case.
#include "platform/dirsvc/open.h"
#include "support/embedded_fixture.h"

namespace embedded::test {

class OpenByUrl : public Embedded {
protected:
    // Opens by URL alone. When error is given, it receives the reason for a refusal.
    static std::shared_ptr<dirsvc::Directory> openUrl(std::string const& url,
                                                      std::string* error = nullptr) {
        dirsvc::DirectoryLocation where;
        where.url = url;
        return dirsvc::OpenDirectory(where, error);
    }
    // CORP\Administrator of the demo world.
    static std::shared_ptr<dirsvc::Connection> adminOn(dirsvc::Directory& directory) {
        std::shared_ptr<dirsvc::Connection> c;
        // A failed connect is recorded, yet the connection is still returned, so callers ASSERT on
        // it.
        auto r = directory.connect({"dc1.corp.example.test"},
                                   as("CORP\\Administrator", kAdminPassword), c);
        EXPECT_TRUE(r.ok()) << r.diagnostic;
        return c;
    }
};

TEST_F(OpenByUrl, AUrlWithoutAKnownSchemeIsRefused) {
    // Empty text, a word without a colon, a colon with nothing before it, an unknown scheme and a
    // scheme that only starts like ldap are all refused with the same message.
    for (char const* url : {"", "embedded", ":memory", "nosuch:x", "ldapx://dc1.example.test"}) {
        std::string error;
        EXPECT_FALSE(openUrl(url, &error)) << url;
        EXPECT_NE(error.find("unknown directory URL"), std::string::npos) << url << ": " << error;
    }
}

// An OU added through one opening is there in the next only when the URL names a file.
TEST_F(OpenByUrl, EmbeddedKeepsItsStoreInMemoryUnlessGivenAPath) {
    struct Case {
        std::string url;
        bool kept;
    } const cases[] = {
        {"embedded:", false},
        {"EMBEDDED:", false},
        {"Embedded:" + (tmp_ / "directory.db").string(), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        auto first = openUrl(c.url, &error);
        ASSERT_TRUE(first) << error;
        auto conn = adminOn(*first);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(
            add(*conn, std::string("OU=Opened,") + kCorp, {{"objectClass", {"organizationalUnit"}}})
                .ok());
        // The connection and the directory are both released before reopening, so the second
        // opening has only the URL to go on.
        conn.reset();
        first.reset();
        auto second = openUrl(c.url, &error);
        ASSERT_TRUE(second) << error;
        conn = adminOn(*second);
        ASSERT_TRUE(conn);
        // Expect one match when the store was kept in a file and none for the in-memory store.
        EXPECT_EQ(find(*conn, kCorp, "(ou=Opened)").size(), c.kept ? 1u : 0u);
    }
}

} // namespace embedded::test
