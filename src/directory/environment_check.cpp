// The environment self-test: the current domain can be searched and the machine found.
#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>
#include <orvlib/orvUserAuthentication.h>

OrvStatus OrvMan::testEnvironment() {
    static char const tag[] = "OrvMan::testEnvironment";
    LogDebug(tag, "Entering");
    OrvStatus status;
    OrvRecord domain;
    // Without the current domain nothing else is tested, and that failure is returned alone.
    status = findCurrentDomain(domain);
    if (status.isError()) {
        LogInfo(tag, "Failed to get Current Domain. Returning");
        LogDebug(tag, "Exiting");
        return status;
    }
    // The status collects results with +=, so the OU search and the machine lookup can each add
    // their own error.
    status += testEnvByGettingAttibutes(domain.getValueString());

    OrvString machineName, machineDn;
    // The machine lookup runs even when the OU search failed.
    OrvStatus machine = findCurrentMachine(machineName, machineDn);
    LogInfo(tag, "Find Current Machine Name --> Status: %s,  Machine DN: %s",
            machine.isOK() ? "Success" : "Failed", N(machineDn));
    status += machine;
    LogDebug(tag, "Exiting");
    return status;
}

OrvStatus OrvMan::testEnvByGettingAttibutes(OrvString const& dn) {
    static char const tag[] = "OrvMan::testEnvByGettingAttibutes";
    OrvStatus status;
    AttributeTable rows;
    try {
        // An OrvAuthFailure is only logged. It is then detected by the empty result below.
        orvUserAuthentication auth("NTLM");
        auth.searchAD(N(dn), {"distinguishedName"}, "(objectCategory=organizationalUnit)", rows,
                      false);
    } catch (OrvAuthFailure const& failure) {
        LogInfo(tag, "%s", failure.what());
    }
    // An empty result gives E_FAIL with kOuNotFound whether the search threw or simply found
    // nothing. A domain with no organizational unit therefore fails the test.
    if (rows.empty()) {
        LogInfo(tag, "OU not found");
        status.addError(E_FAIL, status_text::kOuNotFound, dn);
    }
    return status;
}
