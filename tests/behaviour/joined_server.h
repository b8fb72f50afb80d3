#pragma once
// A behavioural test that authenticates users: on the real controller this process is a
// machine joined to it, whose keytab verifies the controller's answers.
#include "fixture.h"
#include "joined_machine.h"

#include <memory>

namespace behaviour {

class OnJoinedServer : public OnServer {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<JoinedMachine> m_machine; // on the real controller only
};

} // namespace behaviour
