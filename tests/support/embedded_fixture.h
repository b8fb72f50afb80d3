#pragma once
// A small world per test, built from tests/worlds/, and helpers to talk to it.
#include "platform/embedded/embedded.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace embedded::test {

std::string worldPath(std::string const& name);
// UTF-16LE quoted password, the unicodePwd value.
std::string unicodePwd(std::string const& password);
dirsvc::Credentials as(std::string const& user, std::string const& password);

inline dirsvc::ModifyRequest change(std::string dn, std::vector<dirsvc::Modification> mods,
                                    bool permissive = false,
                                    std::optional<uint32_t> sdFlags = std::nullopt) {
    dirsvc::ModifyRequest r;
    r.dn = std::move(dn);
    r.mods = std::move(mods);
    r.permissive = permissive;
    r.sdFlags = sdFlags;
    return r;
}

inline constexpr char kCorp[] = "DC=corp,DC=example,DC=test";
inline constexpr char kAdminPassword[] = "Corp-Admin-1";

class Embedded : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the directory (memory unless a path is given) with the small test world.
    std::shared_ptr<dirsvc::Directory> open(std::string const& path = "",
                                            EmbeddedOptions options = {});
    std::shared_ptr<dirsvc::Connection> connect(std::string const& host,
                                                dirsvc::Credentials const& who, bool gc = false);
    std::shared_ptr<dirsvc::Connection> admin(); // CORP\Administrator on dc1.corp
    dirsvc::Result add(dirsvc::Connection& c, std::string const& dn,
                       std::vector<dirsvc::Attribute> attrs);
    std::vector<dirsvc::Entry> find(dirsvc::Connection& c, std::string const& base,
                                    std::string const& filter,
                                    dirsvc::Scope scope = dirsvc::Scope::Subtree,
                                    std::vector<std::string> attrs = {"distinguishedName"});
    std::vector<std::string> values(dirsvc::Connection& c, std::string const& dn,
                                    std::string const& attr);
    std::filesystem::path tmp_;
    std::shared_ptr<dirsvc::Directory> dir_;
    int64_t clock_ = 133000000000000000; // a fixed FILETIME in 2022
};

} // namespace embedded::test
