// Which domain the process, its user and a machine belong to, and this machine's name.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>

#include "directory/attribute_text.h"
#include "directory/netapi_buffers.h"
#include "directory/text.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

// Stops at the first error from loading the system information and returns that status untouched.
// On success the record's key is the upper-cased DNS name and its value is the DN built from it.
OrvStatus OrvMan::findCurrentDomain(OrvRecord& out) {
    char const* const tag = "OrvMan::findCurrentDomain";
    OrvStatus status = OrvSysInfo::loadInfo();
    if (status.isError()) return status;
    OrvString dns = OrvSysInfo::getDomainDNSName();
    dns.toUpper();
    // The DN is converted from the upper-cased name, so it is built from the upper-case form and
    // not from the name as the system reported it.
    OrvString dn = dns.convertDnsDn();
    LogInfo(tag, "Current domain DNS Name: %s", N(dns));
    LogInfo(tag, "Current domain DN: %s", N(dn));
    out.setKey(dns);
    out.setValue(dn);
    return status;
}

// Both outputs come from one computer-name record: its key is the name and its value is the DN.
// When the load fails, neither output is touched.
OrvStatus OrvMan::findCurrentMachine(OrvString& name, OrvString& dn) {
    OrvStatus status = OrvSysInfo::loadInfo();
    if (status.isError()) return status;
    name = OrvSysInfo::getComputerName().getKeyString();
    dn = OrvSysInfo::getComputerName().getValueString();
    return status;
}

OrvStatus OrvMan::findCurrentUserDomain(OrvRecord& out) {
    char const* const tag = "OrvMan::findCurrentUserDomain";
    // COM is initialised on this thread before the RootDSE is read through the directory.
    OrvThread::InitComEx(tag);
    OrvStatus status = OrvSysInfo::loadInfo();
    if (status.isError()) return status;
    // The path is the bind prefix from the system information followed by "RootDSE". The
    // defaultNamingContext attribute is read from it with default BindCredentials.
    OrvString path = OrvSysInfo::getLdapBind() + OrvString("RootDSE");
    OrvString dn;
    status = ReadPathText(path, BindCredentials{}, u"defaultNamingContext",
                          "Cannot find current domain", "Cannot find default naming context", dn);
    if (status.isError()) {
        // Only the most recently added status entry is logged, with its text and code. An error
        // status is assumed to hold at least one entry.
        OrvRecord const& failure = status.index(status.entries() - 1);
        LogInfo(tag, "%s Error Code: %ld", N(failure.getKeyString()), long(failure.getCode()));
        return status;
    }
    dn.toUpper();
    LogInfo(tag, "Domain full display name: %s", N(dn));
    // The output record is filled by formatDnsDn from the upper-cased DN.
    out.formatDnsDn(dn);
    return status;
}

OrvStatus OrvMan::getMachineDomain(OrvString const& machine, OrvString& domain) {
    char const* const tag = "OrvMan::getMachineDomain";
    OrvStatus status;
    DOMAIN_CONTROLLER_INFOW* info = nullptr;
    // An empty machine name passes null, so DsGetDcNameW answers for the local computer.
    DWORD err = DsGetDcNameW(machine.length() ? machine.w_str() : nullptr, nullptr, nullptr,
                             nullptr, kDcFlags, &info);
    // The domain is written only when the call succeeds and returns a buffer. Otherwise the
    // caller's value stays as it was.
    if (err == 0 && info != nullptr) domain = OrvString(std::u16string_view(info->DomainName));
    // The buffer is freed before the error check, so it is freed on the failing path too.
    NetApiBufferFree(info);
    // On failure the status carries the Win32 error plus a text naming the machine.
    if (status.isWin32Error(err)) {
        status.appendText("Unable to find the domain name of the system.", machine);
        return status;
    }
    LogInfo(tag, "Machine Domain Name = %s", N(domain));
    return status;
}
