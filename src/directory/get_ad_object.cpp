// The binding routine: a known controller of the object's domain first, then serverless.
#include "directory/OrvGroup.h"

#include "directory/credentials.h"
#include "directory/domain_controller.h"
#include "directory/text.h"
#include "platform/win/clock.h"
#include "platform/win/com.h"
#include "platform/win/process.h"
#include "runtime/log.h"

#include <orvlib/orvUserAuthentication.h>

#include <atomic>

namespace {

char const tag[] = "OrvGroup::getAdObject";

// Counts binds to sample the timing lines; a plain counter, races only skew the sampling.
std::atomic<unsigned> s_bindCounter{0};

// The relaxed fetch_add returns the previous value, so the first bind gets 0 and its timing is
// logged.
unsigned nextBindCount() {
    return s_bindCounter.fetch_add(1, std::memory_order_relaxed);
}

HRESULT open(OrvString const& path, BindCredentials const& creds, DWORD flags, IID iid,
             ComPtr<IUnknown>& out) {
    // Every bind attempt goes through here with the chosen credentials and flags.
    return ADsOpenObject(path.w_str(), creds.user(), creds.password(), flags, iid, out);
}

// COM not initialised on this thread: initialise it and call once more.
HRESULT retryAfterCoInitialize(HRESULT hr, OrvString const& path, BindCredentials const& creds,
                               DWORD flags, IID iid, ComPtr<IUnknown>& out, char const* note) {
    // Only CO_E_NOTINITIALIZED triggers the retry; any other result is passed through unchanged.
    // COM is initialised as multithreaded on the calling thread, its result is not checked, and
    // the open is repeated once.
    if (hr != CO_E_NOTINITIALIZED) return hr;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    LogInfo(
        tag,
        "Error Code: 0x800401F0. Making ADSI call for object binding to %s after CoInitializeEx%s",
        N(path), note);
    return open(path, creds, flags, iid, out);
}

// The object's part of a bind path: its GUID form or its DN.
OrvString target(OrvString const& dn, OrvString const* guid) {
    // A non-empty GUID wins over the DN: guid "abc" gives "<GUID=abc>". A null or empty GUID gives
    // the DN.
    if (guid && guid->length()) {
        OrvString t("<GUID=");
        t += *guid;
        t += ">";
        return t;
    }
    return dn;
}

} // namespace

HRESULT OrvGroup::getAdObject(OrvInstanceCredentials* instance, IID iid, ComPtr<IUnknown>& out,
                              OrvString const& dnEx, OrvString const* guid,
                              OrvString const* serverDnEx) {
    LogDebug(tag, "Entering");
    out.reset();
    HRESULT hr = E_FAIL;
    // serverDn falls back to dnEx when serverDnEx is null or empty.
    OrvString const& serverDn = serverDnEx && serverDnEx->length() ? *serverDnEx : dnEx;
    LogDebug(tag, "Parameters: dnEx: %s, serverDnEx: %s", N(dnEx), N(serverDn));
    // An empty DN returns E_FAIL before any lookup, with out already reset.
    if (dnEx.length() == 0) {
        LogInfo(tag, "Distinguished Name (DN) of the AD object to be searched is empty");
        LogDebug(tag, "Exiting");
        return E_FAIL;
    }
    // The domain whose entry the serverless attempt uses; the object bound stays `dnEx`.
    OrvString domainDn = dnEx;
    try {
        DWORD entered = GetTickCount();
        unsigned long mark = 0;

        LogInfo(tag, "Get server LDAP binding usig server %s", N(serverDn));
        OrvString bindPath;
        // The server lookup uses mode 0; the serverless fallback below uses mode 1 with the
        // domain.
        OrvStatus found = OrvDomainController::GetLdap(serverDn, bindPath, 0, instance);
        unsigned count = nextBindCount();
        // Timing is logged for every hundredth bind (counts 0, 100, 200…) or when the lookup took
        // over 500 ms.
        if (count % 100 == 0 || GetTickCount() - entered > 500)
            LogTime(mark, tag, "%s GetServerLdap (server) path: %s",
                    found.isError() ? "FAILED" : "SUCCEEDED", N(bindPath));
        if (found.isError()) {
            LogInfo(tag,
                    "Unable to get a binding for server: %s. Looking at the forest root for domain "
                    "name",
                    N(serverDn));
            bindPath = "LDAP://";
            domainDn = orvUserAuthentication::getCurrentLDAPBindingDomain().c_str();
            LogInfo(tag, "Domain Name from forest root: %s", N(domainDn));
        }
        LogInfo(tag, "Using Domain Name: %s", N(domainDn));
        bindPath += target(dnEx, guid);

        // The credentials are chosen once and used by every attempt, server and serverless.
        BindCredentials creds = ChooseBindCredentials(instance);
        if (creds.source) LogInfo(tag, "%s", creds.source);

        // Server attempt: at most four calls.
        DWORD const serverFlags = ADS_SECURE_AUTHENTICATION | ADS_SERVER_BIND;
        LogInfo(tag, "Making ADSI call for object binding to %s", N(bindPath));
        // Up to four opens: a first one, a retry after COM initialisation, a second one, and its
        // own COM retry.
        hr = open(bindPath, creds, serverFlags, iid, out);
        hr = retryAfterCoInitialize(hr, bindPath, creds, serverFlags, iid, out, "");
        if (hr < 0) {
            LogInfo(tag, "Error Code: 0x%X. Making ADSI call for object binding to %s",
                    static_cast<unsigned>(hr), N(bindPath));
            hr = open(bindPath, creds, serverFlags, iid, out);
            hr = retryAfterCoInitialize(hr, bindPath, creds, serverFlags, iid, out,
                                        " (iteration 2)");
        }

        if (hr < 0) {
            LogTime(mark, tag,
                    "FAILED ADsOpenObject (server) hr: 0x%X Msg: %s threadId: %d path: %s",
                    static_cast<unsigned>(hr), N(ErrorText(hr)),
                    static_cast<int>(GetCurrentThreadId()), N(bindPath));
            // The server path is cleared and refilled by GetLdap for domainDn.
            bindPath.empty();
            OrvStatus domain = OrvDomainController::GetLdap(domainDn, bindPath, 1, instance);
            unsigned serverlessCount = nextBindCount();
            if (domain.isError()) {
                // If no serverless path can be found, the result is E_FAIL and no bind is tried.
                hr = E_FAIL;
            } else {
                LogInfo(tag, "Attempting serverless LDAP binding");
                bindPath += target(dnEx, guid);
                LogInfo(tag, "Making ADSI call for object binding to %s", N(bindPath));
                // The caller's credentials, as for the server attempt: a bind made for a user
                // or a group change never falls back to the process's identity.
                hr = open(bindPath, creds, ADS_SECURE_AUTHENTICATION, iid, out);
                // The COM retry applies to the serverless bind as well.
                hr = retryAfterCoInitialize(hr, bindPath, creds, ADS_SECURE_AUTHENTICATION, iid,
                                            out, "");
                if (hr < 0)
                    LogInfo(
                        tag,
                        "FAILED ADsOpenObject (serverless) hr: 0x%X Msg: %s threadId: %d path: %s",
                        static_cast<unsigned>(hr), N(ErrorText(hr)),
                        static_cast<int>(GetCurrentThreadId()), N(bindPath));
            }
            // Serverless timing is sampled from its own draw of the shared counter.
            if (serverlessCount % 100 == 0)
                LogTime(mark, tag, "%s ADsOpenObject (serverless) hr: 0x%X path: %s",
                        hr < 0 ? "FAILED" : "SUCCEEDED", static_cast<unsigned>(hr), N(bindPath));
        } else if (count % 100 == 0 || GetTickCount() - entered > 500) {
            LogTime(mark, tag, "%s ADsOpenObject (server) hr: 0x%X path: %s", "SUCCEEDED",
                    static_cast<unsigned>(hr), N(bindPath));
        }
    } catch (...) {
        // Any exception ends in E_FAIL with out reset.
        LogError(tag, "exception... dn: %s query: %s", N(dnEx), N(domainDn));
        out.reset();
        hr = E_FAIL;
    }
    // Any failing hr resets out, so the caller never receives an interface together with an error.
    if (hr < 0) out.reset();
    LogInfo(tag, "ADSI binding is %s", hr < 0 ? "FAILED" : "SUCCEEDED");
    LogDebug(tag, "Exiting");
    return hr;
}
