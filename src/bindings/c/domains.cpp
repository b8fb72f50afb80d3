// The C functions about domains: the current one, the list, a controller, a machine's
// domain, and the environment check.
#include <orvlib/OrvMan.h>
#include <orvlib/orvlib_c.h>

#include "bindings/c/call.h"
#include "bindings/c/last_error.h"

int getCurrentDomain(char* out1, char* out2) {
    return capi::Guarded("getCurrentDomain", [&] {
        capi::Call call("getCurrentDomain");
        // Clears the previous call's error first, so a success leaves the last error clean.
        capi::ClearStatus();
        if (!call.pointers({out1, out2})) return -1;
        OrvRecord domain;
        // keep stores the outcome as the last error whether good or bad; only a clean status goes
        // on to write the outputs.
        if (!call.keep(OrvMan::findCurrentDomain(domain))) return -1;
        return call.write({{out1, domain.getKeyString()}, {out2, domain.getValueString()}}) ? 0
                                                                                            : -1;
    });
}

int getDomainList() {
    return capi::Guarded("getDomainList", [&] {
        capi::Call call("getDomainList");
        capi::ClearStatus();
        // Emptied before the search, so a failed call leaves getIndexedRecord no records from an
        // earlier call.
        capi::ClearResults();
        OrvRecordA results;
        OrvStatus status = OrvMan::findForestDomains(OrvString(), results);
        if (status.isOK()) {
            OrvRecordA trusted;
            status = OrvMan::findExternalTrustedDomains(OrvString(), trusted);
            // What the trust listing found before it failed is kept.
            if (status.isOK() || trusted.entries() != 0) results += trusted;
        } else {
            // The forest lookup failed: nothing is returned and the trust lookup is not tried.
            results.clear();
        }
        // Counted before the move. Example: 3 forest domains plus a trust lookup that failed after
        // finding 2 give 5 entries and a count of 5, with the trust error kept as the last error.
        int count = static_cast<int>(results.entries());
        capi::SetResults(std::move(results));
        // The count is returned even when the status is an error, so that failure shows only in
        // the last error.
        call.keep(std::move(status));
        return count;
    });
}

int FindDomainController(char const* domain, char* dcOut) {
    return capi::Guarded("FindDomainController", [&] {
        capi::Call call("FindDomainController");
        capi::ClearStatus();
        if (!call.pointers({domain, dcOut})) return -1;
        // Emptied before any lookup, so every later failure leaves an empty string.
        dcOut[0] = '\0';
        OrvString name, host;
        if (!call.input(domain, name)) return -1;
        if (!call.keep(OrvMan::getDomainController(name, host))) return -1;
        return call.write({{dcOut, host}}) ? 0 : -1;
    });
}

int getRemoteDomain(char const* machine, char* domainOut) {
    return capi::Guarded("getRemoteDomain", [&] {
        capi::Call call("getRemoteDomain");
        capi::ClearStatus();
        if (!call.pointers({machine, domainOut})) return -1;
        OrvString name, domain;
        if (!call.input(machine, name)) return -1;
        if (!call.keep(OrvMan::getMachineDomain(name, domain))) return -1;
        return call.write({{domainOut, domain}}) ? 0 : -1;
    });
}

int testEnvironment() {
    return capi::Guarded("testEnvironment", [&] {
        capi::Call call("testEnvironment");
        capi::ClearStatus();
        capi::ClearResults();
        // This check returns no records; the set is emptied so earlier results do not remain.
        return call.keep(OrvMan::testEnvironment()) ? 0 : -1;
    });
}
