/*
 * Test helpers for the embedded directory. Each test gets a fresh, randomly named temporary
 * directory in SetUp, removed in TearDown after the directory handle is released. open loads a
 * world file, small.world unless told otherwise, and gives the directory a clock that reads the
 * fixture's clock_. connect, admin, add, find and values then act on the opened directory. connect
 * uses dir_ without checking it, so open must come first; admin does that on its own.
 */
#include "support/embedded_fixture.h"

#include <cstdlib>
#include <random>

namespace embedded::test {

std::string worldPath(std::string const& name) {
    // When the environment variable is set it names the worlds directory; otherwise the path is
    // taken from this source file's own location, e.g. ".../tests/support/embedded_fixture.cpp"
    // gives ".../tests/support/../worlds/small.world".
    char const* dir = std::getenv("ORVLIB_TEST_WORLDS");
    std::string here = __FILE__;
    std::string base = dir ? dir : here.substr(0, here.rfind('/')) + "/../worlds";
    return base + "/" + name;
}

std::string unicodePwd(std::string const& password) {
    std::string out = {'"', '\0'};
    // Each byte is followed by a zero byte, so ASCII text becomes UTF-16LE. For example "ab"
    // becomes the 8 bytes '"',0,'a',0,'b',0,'"',0.
    for (char c : password)
        out += c, out += '\0';
    out += '"';
    out += '\0';
    return out;
}

dirsvc::Credentials as(std::string const& user, std::string const& password) {
    dirsvc::Credentials c;
    c.kind = dirsvc::Credentials::Kind::Simple;
    c.user = user;
    c.password = password;
    return c;
}

void Embedded::SetUp() {
    std::random_device rd;
    tmp_ = std::filesystem::temp_directory_path() /
           ("orvlib-embedded-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(tmp_);
}

void Embedded::TearDown() {
    // The directory is released before its files are removed. The error_code overload keeps a
    // failed removal from throwing in TearDown.
    dir_.reset();
    std::error_code ec;
    std::filesystem::remove_all(tmp_, ec);
}

std::shared_ptr<dirsvc::Directory> Embedded::open(std::string const& path,
                                                  EmbeddedOptions options) {
    // emptyWhenFresh asks for no world, so no default file is put in its place.
    if (options.worldFile.empty() && !options.emptyWhenFresh)
        options.worldFile = worldPath("small.world");
    // The lambda holds this and reads clock_ at each call, so a test moves the directory's time by
    // changing clock_.
    options.now = [this] { return clock_; };
    std::string error;
    dir_ = OpenEmbeddedDirectory(path, options, &error);
    EXPECT_TRUE(dir_) << error;
    return dir_;
}

std::shared_ptr<dirsvc::Connection> Embedded::connect(std::string const& host,
                                                      dirsvc::Credentials const& who, bool gc) {
    std::shared_ptr<dirsvc::Connection> c;
    dirsvc::Endpoint where;
    where.host = host;
    where.globalCatalog = gc;
    auto r = dir_->connect(where, who, c);
    EXPECT_TRUE(r.ok()) << r.diagnostic;
    return c;
}

std::shared_ptr<dirsvc::Connection> Embedded::admin() {
    if (!dir_) open();
    return connect("dc1.corp.example.test", as("CORP\\Administrator", kAdminPassword));
}

dirsvc::Result Embedded::add(dirsvc::Connection& c, std::string const& dn,
                             std::vector<dirsvc::Attribute> attrs) {
    return c.add({dn, std::move(attrs)});
}

std::vector<dirsvc::Entry> Embedded::find(dirsvc::Connection& c, std::string const& base,
                                          std::string const& filter, dirsvc::Scope scope,
                                          std::vector<std::string> attrs) {
    dirsvc::SearchRequest rq;
    rq.base = base;
    rq.filter = filter;
    rq.scope = scope;
    rq.attributes = std::move(attrs);
    dirsvc::SearchResult out;
    auto r = c.search(rq, out);
    EXPECT_TRUE(r.ok()) << filter << ": " << r.diagnostic;
    return out.entries;
}

std::vector<std::string> Embedded::values(dirsvc::Connection& c, std::string const& dn,
                                          std::string const& attr) {
    // A base-scope search with a match-all filter reads only the entry at dn.
    auto e = find(c, dn, "(objectClass=*)", dirsvc::Scope::Base, {attr});
    if (e.empty()) return {};
    for (auto const& a : e[0].attributes)
        if (a.name.size() >= attr.size() && a.name.substr(0, attr.size()) == attr) return a.values;
    return {};
}

} // namespace embedded::test
