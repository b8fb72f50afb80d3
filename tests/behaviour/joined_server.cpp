#include "joined_server.h"

#include <cstdlib>

namespace behaviour {

void OnJoinedServer::SetUp() {
    OnServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (GetParam() != "samba") return;
    // The controller's realm and KDC, and a joined machine whose keytab verifies its answers.
    if (char const* conf = std::getenv("ORV_TEST_KRB5_CONFIG")) setenv("KRB5_CONFIG", conf, 1);
    m_machine = std::make_unique<JoinedMachine>("A" + m_tag);
    std::string message;
    ASSERT_EQ(m_machine->Join(0, &message), 0) << message;
    ads::JoinRecord join = m_server.join;
    join.computerName = m_machine->Name();
    ads::SetJoinRecord(join);
}

void OnJoinedServer::TearDown() {
    OnServer::TearDown();
    m_machine.reset();
}

} // namespace behaviour
