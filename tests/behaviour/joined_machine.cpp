/*
 * Runs the library's domain join for one test machine, taking the controller address, domain,
 * administrator and CA from the environment, and returns the join's code and message.
 */
#include "joined_machine.h"

#include <orvlib/join.h>

#include <cstdlib>

namespace behaviour {

std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

int JoinedMachine::Join(unsigned flags, std::string* message) const {
    char text[512] = {};
    int rc = orvlib_join_domain_ex(
        Env("ORV_TEST_LDAP_URI").c_str(), Env("ORV_TEST_DNS_DOMAIN").c_str(),
        Env("ORV_TEST_ADMIN_UPN").c_str(), Env("ORV_TEST_ADMIN_PASSWORD").c_str(),
        Env("ORV_TEST_LDAP_CACERT").c_str(), m_name.c_str(), flags, text, sizeof text);
    // The message is handed back even on success; the buffer starts zeroed, so it is empty when
    // the join writes nothing.
    if (message) *message = text;
    return rc;
}

} // namespace behaviour
