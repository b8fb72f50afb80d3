// OrvMan::authenticateUser: a domain user's name resolved to its account, then its password
// proven through the NTLM security package.
#include <orvlib/OrvMan.h>

#include "auth/handshake_error.h"
#include "directory/text.h"
#include "platform/win/memory.h"
#include "runtime/log.h"

#include <memory>
#include <new>
#include <string>

namespace {

// The error the status gets for every failed check except one where no authority answered.
constexpr HRESULT kLogonFailure = static_cast<HRESULT>(0x8007052E);
// SEC_E_NO_AUTHENTICATING_AUTHORITY: nobody could check the password (no KDC answered).
constexpr HRESULT kNoAuthority = static_cast<HRESULT>(0x80090311);

// A narrow copy of a password, wiped when it goes.
class NarrowSecret {
public:
    explicit NarrowSecret(OrvString const& text) : m_text(N(text)) {}
    // The narrow copy's bytes are zeroed before the string frees them; copying is deleted, so
    // there is only this one copy to wipe.
    ~NarrowSecret() { SecureZeroMemory(m_text.data(), m_text.size()); }
    NarrowSecret(NarrowSecret const&) = delete;
    NarrowSecret& operator=(NarrowSecret const&) = delete;
    std::string const& str() const { return m_text; }

private:
    std::string m_text;
};

OrvString Upper(std::string const& text) {
    OrvString s(text.c_str());
    s.toUpper();
    return s;
}

} // namespace

// Qualifies the user name, finds the domain DN if none is given, lets
// ValidateUserAndRetrieveAttributes correct both, then runs the NTLM check. On success the status
// carries no error; a refused password and an unreachable authority get different errors.
OrvStatus OrvMan::authenticateUser(OrvString const& user, OrvString const& password,
                                   OrvString const& domain) {
    char const* const tag = "OrvMan::authenticateUser";
    LogDebug(tag, "Entering");
    OrvStatus status;

    OrvString name(user);
    name.replace(u'/', u'\\');

    // A bare name, or one that begins with "\", is an account of the current domain.
    bool const hasAt = name.contains(u'@');
    bool const hasSlash = name.contains(u'\\');
    bool const leadingSlash = name.length() != 0 && name.view().front() == u'\\';
    if (!hasAt && name.length() != 0 && (!hasSlash || leadingSlash)) {
        OrvRecord current;
        status = findCurrentDomain(current);
        if (status.isError()) {
            LogInfo(tag, "Returned OrvMan::findCurrentDomain failed");
            return status;
        }
        OrvString const currentDn = current.getValueString();
        LogInfo(tag, "Returend OrvMan::findCurrentDomain and Current Domain is %s", N(currentDn));
        LogInfo(tag, "Calling OrvMan::convertDnNetBios to get the NETBIOS name of %s",
                N(currentDn));
        OrvString qualified = convertDnNetBios(currentDn);
        if (!leadingSlash) qualified += "\\";
        qualified += name;
        name = qualified;
    }

    OrvString domainDn = domain;
    if (domainDn.length() == 0) {
        // Without a domain, the domain DN comes from the qualified name; failing that ends the
        // call.
        status = getDomainDNByUser(name, domainDn);
        if (status.isError()) {
            status.appendText(OrvString("Cannot authenticate A user"), name);
            return status;
        }
    }

    LogInfo(tag, " Calling ValidateUserAndRetrieveAttributes");
    std::vector<std::string> found = ValidateUserAndRetrieveAttributes(N(domainDn), N(name));
    // Only a result of exactly three values replaces the domain and name, upper-cased; the third
    // value is not used, and any other count keeps what the caller gave.
    if (found.size() == 3) {
        domainDn = Upper(found[0]);
        name = Upper(found[1]);
        LogInfo(tag, "ValidateUserAndRetrieveAttributes() returned : domain[%s] user[%s]",
                N(domainDn), N(name));
    } else {
        LogInfo(tag, "ValidateUserAndRetrieveAttributes() returned zero attributes, continue "
                     "authentication with user specified information");
    }

    bool authenticated = false;
    HRESULT handshake = 0;
    // A failed allocation leaves `authenticated` false and `handshake` 0, so it is reported as a
    // refused logon.
    std::unique_ptr<orvUserAuthentication> sua(new (std::nothrow) orvUserAuthentication("NTLM"));
    if (!sua) {
        LogInfo(tag, " Failed to allocate <orvUserAuthentication> SUA");
    } else {
        LogInfo(tag, "Calling SUA->AuthenticateUser");
        NarrowSecret secret(password);
        authenticated = sua->AuthenticateUser(N(domainDn), N(name), secret.str());
        // Taken straight after the call, before the authentication object is destroyed.
        handshake = LastHandshakeError();
        sua.reset();
    }

    // Any failure other than a missing authority, an allocation failure included, is reported as
    // kLogonFailure; success leaves the status without an error.
    if (!authenticated && handshake == kNoAuthority) {
        // Not an answer about the password: saying "refused" would hide the outage.
        status.isError(kNoAuthority);
        status.appendText(OrvString("Cannot reach an authority of the domain to check the "
                                    "password"),
                          domainDn);
        LogInfo(tag, "Authentication could not be checked.");
    } else if (!authenticated) {
        status.isError(kLogonFailure);
        LogInfo(tag, "Authentication Failed.");
    }
    LogDebug(tag, " Exiting");
    return status;
}
