// The library's own Kerberos configuration: only plain host names and addresses reach the
// file, and it is rewritten only when the KDCs it names change.
#include "platform/sspi/kdc_config.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// KdcConfigText builds a [realms] stanza under the upper-cased domain, with one indented kdc line
// per entry in the given order. Each malformed case below yields no text at all: an empty list, an
// entry holding a newline, brace or space, an empty host or port, a port of 70000 (above the
// 16-bit range), a domain with a brace, or an empty domain.
TEST(KdcConfig, NamesTheRealmsKdcsAndNothingElse) {
    std::string const realm = "[realms]\n\tCORP.EXAMPLE.TEST = {\n";
    struct {
        std::string domain;
        std::vector<std::string> kdcs;
        // An empty lines value marks a case that must produce no text.
        std::string lines; // the kdc lines; empty: no configuration
    } const cases[] = {
        {"corp.example.test",
         {"127.0.0.45", "dc2.corp.example.test:88"},
         "\t\tkdc = 127.0.0.45\n\t\tkdc = dc2.corp.example.test:88\n"},
        {"corp.example.test", {}, ""},
        {"corp.example.test", {"127.0.0.45\n\t}\n\tEVIL = {"}, ""},
        {"corp.example.test", {"dc1 dc2"}, ""},
        {"corp.example.test", {"dc1:"}, ""},
        {"corp.example.test", {"dc1:70000"}, ""},
        {"corp.example.test", {""}, ""},
        {"corp.example.test}", {"127.0.0.45"}, ""},
        {"", {"127.0.0.45"}, ""},
    };
    for (auto const& c : cases) {
        std::string text = krb::KdcConfigText(c.domain, c.kdcs);
        if (c.lines.empty()) {
            EXPECT_EQ(text, "") << c.domain << " " << (c.kdcs.empty() ? "" : c.kdcs[0]);
            continue;
        }
        // The header, the kdc lines and the closing brace are searched for as one block, so their
        // order and tabs are fixed.
        EXPECT_NE(text.find(realm + c.lines + "\t}\n"), std::string::npos) << text;
    }
}

// Returns the whole file as one string.
std::string Read(std::string const& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// SetKdcSource replaces the lookup that KdcConfigFor uses and returns the previous one, which is
// restored at the end. The lambda captures kdcs by reference, so each reassignment changes what
// the next call sees. KdcConfigFor returns the file's path, or empty when no KDCs are known.
TEST(KdcConfig, IsWrittenInTheStateDirectoryWhenTheKdcsAreKnown) {
    TempState state;
    std::vector<std::string> kdcs;
    krb::KdcSource const before = krb::SetKdcSource([&](std::string const& domain) {
        return domain == "corp.example.test" ? kdcs : std::vector<std::string>{};
    });
    // The file name carries the realm in upper case.
    std::string const path = (state.State() / "krb5.CORP.EXAMPLE.TEST.conf").string();
    EXPECT_EQ(krb::KdcConfigFor("corp.example.test"), ""); // none known
    kdcs = {"127.0.0.45"};
    ASSERT_EQ(krb::KdcConfigFor("corp.example.test"), path);
    EXPECT_NE(Read(path).find("kdc = 127.0.0.45\n"), std::string::npos);
    // A changed list rewrites the same file, keeping the KDCs in the order given.
    kdcs = {"127.0.0.46", "127.0.0.45"};
    ASSERT_EQ(krb::KdcConfigFor("corp.example.test"), path);
    EXPECT_NE(Read(path).find("kdc = 127.0.0.46\n\t\tkdc = 127.0.0.45\n"), std::string::npos);
    EXPECT_EQ(krb::KdcConfigFor("other.example.test"), "");
    // Nothing but the configuration is left behind.
    for (auto const& e : std::filesystem::directory_iterator(state.State()))
        EXPECT_EQ(e.path().filename().string().find("krb5.CORP.EXAMPLE.TEST.conf."),
                  std::string::npos)
            << e.path();
    krb::SetKdcSource(before);
}

} // namespace
