#pragma once
// One behavioural test on one server: the ADSI stand-in in front of it, this thread in the
// multithreaded apartment, and a unit of its own to work in (never cleaned up on a real
// controller: tree deletes there are slow, and the controller is thrown away after the run).
#include "servers.h"

#include "platform/ads/adsi.h"
#include "platform/ads/netapi.h"

#include <gtest/gtest.h>

#include <string>

namespace behaviour {

class OnServer : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    void TearDown() override;

    // "LDAP://<dn>"
    static std::u16string Path(std::string const& dn);
    // Creates an object of `cls` named `rdn` in `parentDn` with the given string properties.
    HRESULT Create(std::string const& parentDn, char16_t const* cls, std::string const& rdn,
                   std::vector<std::pair<std::u16string, std::u16string>> const& props = {});
    // A user of this test's unit with a password, enabled or not; returns its account name.
    std::string CreateUser(std::string const& suffix, char16_t const* password,
                           bool enabled = true);
    // The DN of the object named by this test's tag and `suffix` in its unit.
    std::string Dn(std::string const& suffix) const;
    // A group so named there, with its account name and group type (the decimal text).
    void Group(std::string const& suffix, char const* groupType);
    // A connection to the server as the process, for setting up bulk data quickly.
    std::shared_ptr<dirsvc::Connection> Raw();

    Server m_server;
    std::string m_unit; // DN of this test's own unit
    std::string m_tag;  // unique per test, for account names
};

std::u16string Wide(std::string const& s);
std::string Narrow(std::u16string const& s);

} // namespace behaviour
