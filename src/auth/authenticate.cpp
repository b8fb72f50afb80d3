// AuthenticateUser: confirm the account in the directory, prove the password with a
// handshake played on both sides, then refuse Guest and expired passwords.
#include <orvlib/orvUserAuthentication.h>

#include "auth/handshake_error.h"
#include "auth/rows_in_domain.h"
#include "platform/sspi/sspi.h"
#include "platform/win/token.h"
#include "runtime/log.h"

#include <cstdlib>
#include <memory>

namespace {

// Casts an entry point held as void* to the function type the caller names; the caller must name
// the type that matches the loaded function.
template <class Fn> Fn fn(void* p) {
    return reinterpret_cast<Fn>(p);
}

// Zero-filled token buffers, wiped and freed on every path.
struct TokenBuffer {
    // calloc zero-fills the buffer. A failed allocation leaves data null, which the destructor
    // checks for.
    explicit TokenBuffer(std::uint32_t n)
        : size(n), data(static_cast<unsigned char*>(std::calloc(n, 1))) {}
    ~TokenBuffer() {
        if (data) {
            // The writes go through a volatile pointer so that zeroing the token bytes is not
            // dropped as dead stores before free.
            volatile unsigned char* p = data;
            for (std::uint32_t i = 0; i < size; ++i)
                p[i] = 0;
            std::free(data);
        }
    }
    std::uint32_t size;
    unsigned char* data;
};

} // namespace

bool orvUserAuthentication::AuthenticateUser(std::string const& domain, std::string const& user,
                                             std::string const& password) {
    char const* const tag = "orvUserAuthentication::AuthenticateUser";
    // The stored handshake error is reset at the start, so a later read reflects only this call.
    SetLastHandshakeError(0);
    try {
        std::vector<std::string> parts = normalizeDomain(domain, user);
        // A non-empty domain part without a dot is taken as a NetBIOS name. It is converted to a
        // DN and the user is normalised again against it; a dotted domain goes straight through.
        if (!parts[0].empty() && parts[0].find('.') == std::string::npos) {
            LogInfo(tag, " Calling convertNetbiosDNtoDistinguishedDN");
            std::string dn = convertNetbiosDNtoDistinguishedDN(parts[0]);
            LogInfo(tag, " Calling normalizeDomain");
            parts = normalizeDomain(dn, parts[1]);
            LogInfo(tag, " Calling AuthenticateNormalizedUser with Domain Name %s",
                    parts[0].c_str());
        }
        return AuthenticateNormalizedUser(parts[0], parts[1], password);
    } catch (OrvAuthFailure const& failure) {
        LogInfo(tag, "exception in AuthenticateUser Error = %s", failure.what());
        LogInfo(tag, "User authentication failed");
        return false;
    }
}

bool orvUserAuthentication::AuthenticateNormalizedUser(std::string const& domain,
                                                       std::string const& user,
                                                       std::string const& password) {
    char const* const tag = "orvUserAuthentication::AuthenticateNormalizedUser";
    authSeq client, server;
    HANDLE token = nullptr;
    bool ok = false;
    try {
        // An empty domain, user or password throws to the catch below, so the result is false.
        if (domain.empty() || user.empty() || password.empty())
            buildErrorMsgAndThrow(" User Credentials are not provided");
        // A user text containing '@' is passed as the first argument of generateAccountNameQuery,
        // any other as the second. Only element 2 of the result is used, as the search filter.
        std::vector<std::string> query = user.find('@') != std::string::npos
                                             ? generateAccountNameQuery(user, "", "")
                                             : generateAccountNameQuery("", user, "");
        std::vector<std::string> attributes = {"sAMAccountName",
                                               "distinguishedName",
                                               "userPrincipalName",
                                               "givenName",
                                               "sn",
                                               "description",
                                               "objectGUID",
                                               "memberOf",
                                               "accountExpires",
                                               "isDeleted"};
        LogInfo(tag, " Calling convertDistinguishedNameToFQDN ");
        // A dotless domain is first converted from NetBIOS to a DN. Either way the DN becomes the
        // DNS name used for the search and as the handshake's domain.
        std::string dnsDomain =
            domain.find('.') == std::string::npos
                ? convertDistinguishedNameToFQDN(convertNetbiosDNtoDistinguishedDN(domain))
                : convertDistinguishedNameToFQDN(domain);
        LogInfo(tag, " Calling searchAD ");
        AttributeTable found;
        // A failed search returns at once, before any security context has been made.
        if (!searchAD(dnsDomain, attributes, query[2], found, false)) {
            LogInfo(tag, " Returned searchAD Failed ");
            return false;
        }

        LogInfo(tag, "Begining Basic Authentication");
        // Both entry points are needed to read the package's maximum token size and then free its
        // info block.
        if (m_QuerySecurityPackageInfoA == nullptr || m_FreeContextBuffer == nullptr)
            buildErrorMsgAndThrow("Security package not available");
        SecPkgInfoA* info = nullptr;
        if (fn<QUERY_SECURITY_PACKAGE_INFO_FN_A>(m_QuerySecurityPackageInfoA)(m_package.data(),
                                                                              &info) < 0)
            buildErrorMsgAndThrow("QuerySecurityPackageInfo failed");
        // cbMaxToken is copied before the info block is freed, and it sizes both token buffers.
        std::uint32_t maxToken = info->cbMaxToken;
        fn<FREE_CONTEXT_BUFFER_FN>(m_FreeContextBuffer)(info);
        TokenBuffer in(maxToken), out(maxToken);

        // The identity points into the strings without copying them, so user, dnsDomain and
        // password must outlive the handshake below.
        SEC_WINNT_AUTH_IDENTITY_A identity{
            reinterpret_cast<unsigned char*>(const_cast<char*>(user.data())),
            uint32_t(user.size()),
            reinterpret_cast<unsigned char*>(const_cast<char*>(dnsDomain.data())),
            uint32_t(dnsDomain.size()),
            reinterpret_cast<unsigned char*>(const_cast<char*>(password.data())),
            uint32_t(password.size()),
            SEC_WINNT_AUTH_IDENTITY_ANSI};
        bool clientDone = false, serverDone = false;
        // Each step takes a buffer's capacity in the length and gets back the token length
        // produced. That is why the length is reset to maxToken before every call that writes a
        // token.
        std::uint32_t outLength = maxToken, inLength = 0;
        LogInfo(tag, "Calling GenerateClientContext to prepare client message (negotiate)");
        // Both sides of the handshake run in this process in four steps: client negotiate into
        // out, server challenge into in, client authenticate into out, and the server's final
        // step. Any false result throws.
        if (!GenerateClientContext(client, &identity, nullptr, 0, out.data, outLength, clientDone))
            buildErrorMsgAndThrow("First generateClientContext failed");
        inLength = maxToken;
        LogInfo(tag, "Calling GenerateServerContext to prepare server message (challenge)");
        if (!GenerateServerContext(server, out.data, outLength, in.data, inLength, serverDone))
            buildErrorMsgAndThrow("First generateServerContext failed");
        outLength = maxToken;
        LogInfo(tag, "Calling GenerateClientContext to prepare client message (authenticate)");
        if (!GenerateClientContext(client, &identity, in.data, inLength, out.data, outLength,
                                   clientDone))
            buildErrorMsgAndThrow("Second generateClientContext failed");
        inLength = maxToken;
        LogInfo(tag, "Calling GenerateServerContext to prepare server message (authentication)");
        if (!GenerateServerContext(server, out.data, outLength, in.data, inLength, serverDone))
            buildErrorMsgAndThrow("Second generateServerContext failed");
        LogInfo(tag, " Completed Basic Authentication");

        // When the token entry point is absent or fails, token stays null and ok stays false. The
        // password has been proven, but the Guest and expiry checks cannot run.
        if (m_QuerySecurityContextToken == nullptr ||
            fn<QUERY_SECURITY_CONTEXT_TOKEN_FN>(m_QuerySecurityContextToken)(
                reinterpret_cast<SecHandle*>(server.context), &token) < 0) {
            token = nullptr;
        } else {
            LogInfo(tag,
                    "  The user %s has passed basic authentication, look at policy based attribute "
                    "now.",
                    user.c_str());
            // A Guest logon leaves ok false even though the handshake succeeded.
            if (IsGuestAccount(token)) {
                LogInfo(tag, "%s, %s Logged in as Guest", __FUNCTION__, user.c_str());
            } else {
                AttributeRow row;
                std::string key, guid, dn, expires;
                // The user's own row: a forest-wide search also returns a namesake of a
                // child domain.
                if (!FindRowInDomain(found, convertDomainTextToDistName(dnsDomain), row, key))
                    buildErrorMsgAndThrow("No account of the domain found for the user");
                // The row's first objectGUID value keys the state query below; a missing value
                // leaves guid empty.
                getAttributeFromRow(row, "objectGUID", guid, 0);
                getAttributeFromRow(row, "distinguishedName", dn, 0);
                AttributeTable state;
                // userPasswordExpires is read only when the state query does not fail. On failure,
                // expires stays empty.
                if (GetADUserAttributes(dnsDomain, guid, state) >= 0)
                    getAttributeFromResults(state, guid, "userPasswordExpires", expires, 0);
                // An empty expiry means the check could not run, and the user is refused.
                // Otherwise the decimal text is parsed with strtoull and passed to isExpired.
                if (expires.empty()) {
                    LogInfo(tag, "Could not validate User password or acccount expiry for User %s ",
                            user.c_str());
                } else if (isExpired(std::strtoull(expires.c_str(), nullptr, 10))) {
                    LogInfo(tag, "User %s Authentication Failed because password has expired",
                            user.c_str());
                } else {
                    LogInfo(tag, "User %s Authentication successful", user.c_str());
                    ok = true;
                }
            }
        }
    } catch (OrvAuthFailure const& failure) {
        LogInfo(tag, "exception in AuthenticateUser Error = %s", failure.what());
        LogInfo(tag, "User authentication failed");
        ok = false;
    }
    // Cleanup runs after success and after every caught failure. The token handle is closed only
    // if it was obtained, and both contexts are released.
    if (token != nullptr) CloseTokenHandle(token);
    release(client);
    release(server);
    LogInfo(tag, "Exiting ");
    return ok;
}
