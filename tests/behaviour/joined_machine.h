#pragma once
// A machine joined to the test controller from a state directory of its own (ORVLIB_HOME),
// under a computer name of its own, so that tests running at once never reset each other's
// machine password.
#include "support/keytab_entries.h"
#include "support/temp_state.h"

#include <string>

namespace behaviour {

std::string Env(char const* name);

class JoinedMachine {
public:
    explicit JoinedMachine(std::string computerName) : m_name(std::move(computerName)) {}

    // orvlib_join_domain_ex as the controller's administrator; 0 or a Win32 error.
    int Join(unsigned flags = 0, std::string* message = nullptr) const;

    std::string const& Name() const { return m_name; }
    std::string Keytab() const { return (m_state.State() / "machine.keytab").string(); }
    std::string Dn() const { return "CN=" + m_name + ",CN=Computers," + Env("ORV_TEST_BASE_DN"); }

private:
    TempState m_state;
    std::string m_name;
};

} // namespace behaviour
