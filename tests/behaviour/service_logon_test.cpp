// A service under a domain account: the service control manager proves the password with the
// account's directory through the security packages (the embedded server's NTLM check, a real
// controller's KDC) and wants the logon right on this machine before it runs the service.
#include "joined_server.h"

#include <orvlib/CServiceControl.h>
#include <orvlib/OrvMan.h>

#include "platform/win/clock.h"
#include "support/status_checks.h"
#include "support/temp_state.h"

#include <optional>

namespace behaviour {
namespace {

using ServiceLogon = OnJoinedServer;

TEST_P(ServiceLogon, ADomainAccountNeedsItsPasswordAndTheLogonRight) {
    // The joined machine has a state directory of its own; the embedded case gets one here.
    std::optional<TempState> state;
    if (GetParam() != "samba") state.emplace();
    ScopedVirtualClock clock;
    std::string const user = CreateUser("v", u"Right-Pass-17");
    std::string const principal = user + "@" + m_server.join.domainDns;
    OrvString const downLevel((m_server.join.domainNetBios + "\\" + user).c_str());
    OrvString const name(("Logon" + m_tag).c_str());
    OrvString const path((std::string("\"") + ORV_TEST_SERVICE + "\"").c_str());

    ASSERT_TRUE(CServiceControl()
                    .createService(OrvString(), name, name, path, false, OrvString(),
                                   OrvString(principal.c_str()), u"Right-Pass-17")
                    .isOK());
    OrvStatus noRight = CServiceControl().startService(OrvString(), name);
    EXPECT_TRUE(HasCode(noRight, 1385)) << Records(noRight);

    OrvStatus granted = OrvMan::updateLocalRights(downLevel, u"SeServiceLogonRight", true);
    ASSERT_TRUE(granted.isOK()) << Records(granted);
    OrvStatus started = CServiceControl().startService(OrvString(), name);
    EXPECT_TRUE(started.isOK()) << Records(started);
    unsigned long state_ = 0;
    EXPECT_TRUE(CServiceControl().getServiceStatus(OrvString(), name, &state_).isOK());
    EXPECT_EQ(state_, 4u);
    EXPECT_TRUE(CServiceControl().stopService(OrvString(), name, 1, 5000).isOK());

    // The down-level form names the same account; a wrong password is a logon failure.
    ASSERT_TRUE(CServiceControl()
                    .modifyServiceConfig(OrvString(), name, downLevel, u"Wrong-Pass-17")
                    .isOK());
    OrvStatus wrong = CServiceControl().startService(OrvString(), name);
    EXPECT_TRUE(HasCode(wrong, 1069)) << Records(wrong);
    ASSERT_TRUE(CServiceControl()
                    .modifyServiceConfig(OrvString(), name, downLevel, u"Right-Pass-17")
                    .isOK());
    EXPECT_TRUE(CServiceControl().startService(OrvString(), name).isOK());
    EXPECT_TRUE(CServiceControl().stopService(OrvString(), name, 1, 5000).isOK());
    EXPECT_TRUE(CServiceControl().deleteService(OrvString(), name).isOK());
}

INSTANTIATE_TEST_SUITE_P(Servers, ServiceLogon, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
