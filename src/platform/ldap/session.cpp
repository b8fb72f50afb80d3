#include "platform/ldap/session.h"

#include "platform/ldap/client_codes.h"
#include "platform/ldap/quiet_pipe.h"
#include "platform/ldap/tcp_connect.h"

#include <sasl/sasl.h>
#include <unistd.h>

// libldap's session over a socket the caller connected; documented in ldap_open(3), declared
// only in its private header.
extern "C" int ldap_init_fd(ber_socket_t fd, int proto, char const* url, LDAP** ld);

#include <atomic>

namespace ldapdir {

namespace {

// AD's answer to a bad password; also used when we refuse an empty one ourselves.
constexpr char const* kBadPasswordText =
    "80090308: LdapErr: DSID-0C0903A9, comment: AcceptSecurityContext error, data 52e, v1db1";

int SaslDefaults(LDAP*, unsigned, void*, void* interactions) {
    // GSSAPI needs no answers; take the mechanism's defaults for anything asked.
    for (auto* in = static_cast<sasl_interact_t*>(interactions); in->id != SASL_CB_LIST_END; ++in) {
        char const* value = in->defresult ? in->defresult : "";
        in->result = value;
        in->len = static_cast<unsigned>(std::char_traits<char>::length(value));
    }
    return LDAP_SUCCESS;
}

int SetOptions(LDAP* ld, SessionSettings const& settings, ldap_conncb* socketHook) {
    int version = LDAP_VERSION3;
    timeval network{settings.networkTimeoutSeconds, 0};
    timeval operation{settings.operationTimeoutSeconds, 0};
    int demand = LDAP_OPT_X_TLS_DEMAND;
    int newContext = 0;
    int rc = ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Referrals would be followed with our credentials to hosts we did not choose.
    if (rc == LDAP_SUCCESS) rc = ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    if (rc == LDAP_SUCCESS) rc = ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network);
    if (rc == LDAP_SUCCESS) rc = ldap_set_option(ld, LDAP_OPT_TIMEOUT, &operation);
    if (rc == LDAP_SUCCESS) rc = ldap_set_option(ld, LDAP_OPT_CONNECT_CB, socketHook);
    // The controller is often named by address; its Kerberos name is registered for it.
    if (rc == LDAP_SUCCESS) rc = ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    if (rc == LDAP_SUCCESS) rc = ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (rc == LDAP_SUCCESS && !settings.caCertFile.empty())
        rc = ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, settings.caCertFile.c_str());
    if (rc == LDAP_SUCCESS) rc = ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &newContext);
    return rc;
}

constexpr int kProtoTcp = 1; // LDAP_PROTO_TCP

std::atomic<unsigned long> g_opened{0};

int SimpleBind(LDAP* ld, BindSpec const& who) {
    berval password{ber_len_t(who.password.size()), const_cast<char*>(who.password.data())};
    return ldap_sasl_bind_s(ld, who.user.c_str(), LDAP_SASL_SIMPLE, &password, nullptr, nullptr,
                            nullptr);
}

// A handle for `url`: libldap connects by the URL's host name; with an address known, the
// socket is connected here and the handle only told the name, which TLS then checks the
// certificate against.
dirsvc::Result InitHandle(ServerUrl const& url, int timeoutSeconds, LDAP*& ld) {
    if (url.address.empty()) {
        int rc = ldap_initialize(&ld, url.text().c_str());
        if (rc != LDAP_SUCCESS) return dirsvc::Result::error(DirsvcCode(rc), ldap_err2string(rc));
        return dirsvc::Result::success();
    }
    int fd = -1;
    dirsvc::Result connected = ConnectTcp(url.address, url.port, timeoutSeconds, fd);
    if (!connected.ok()) return connected;
    int rc = ldap_init_fd(fd, kProtoTcp, url.text().c_str(), &ld);
    if (rc != LDAP_SUCCESS) {
        close(fd);
        return dirsvc::Result::error(DirsvcCode(rc), ldap_err2string(rc));
    }
    return dirsvc::Result::success();
}

} // namespace

BindSpec::~BindSpec() {
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i)
        p[i] = 0;
}

dirsvc::Result ClientResult(LDAP* ld, int rc) {
    std::string text;
    std::string matched;
    char* s = nullptr;
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &s) == LDAP_SUCCESS && s) {
        text = s;
        ldap_memfree(s);
    }
    s = nullptr;
    if (ld && ldap_get_option(ld, LDAP_OPT_MATCHED_DN, &s) == LDAP_SUCCESS && s) {
        matched = s;
        ldap_memfree(s);
    }
    if (text.empty() && rc != LDAP_SUCCESS) text = ldap_err2string(rc);
    return dirsvc::Result{DirsvcCode(rc), std::move(text), std::move(matched)};
}

dirsvc::Result Session::Open(ServerUrl const& url, SessionSettings const& settings,
                             BindSpec const& who, std::unique_ptr<Session>& out) {
    // Checked before any traffic: on AD a DN with an empty password is an anonymous success.
    if (!who.kerberos && !who.anonymous && who.password.empty())
        return dirsvc::Result::error(dirsvc::LdapInvalidCredentials, kBadPasswordText);

    ServerUrl target = who.kerberos ? url.plain() : url;
    QuietPipe quiet;
    LDAP* ld = nullptr;
    if (dirsvc::Result r = InitHandle(target, settings.networkTimeoutSeconds, ld); !r.ok())
        return r;
    std::unique_ptr<Session> session(new Session(ld, settings.networkTimeoutSeconds));
    session->m_operationTimeout = settings.operationTimeoutSeconds;
    int rc = SetOptions(ld, settings, session->m_deadline.hook());
    if (rc != LDAP_SUCCESS) return session->failed(rc);
    if (!target.address.empty()) {
        Sockbuf* sb = nullptr;
        if (ldap_get_option(ld, LDAP_OPT_SOCKBUF, &sb) != LDAP_OPT_SUCCESS || !sb)
            return session->failed(LDAP_LOCAL_ERROR);
        session->m_deadline.attach(sb);
        // libldap starts LDAPS itself only on sockets it connected.
        if (target.tls && (rc = ldap_install_tls(ld)) != LDAP_SUCCESS) return session->failed(rc);
    }

    if (who.kerberos) {
        rc = ldap_sasl_interactive_bind_s(ld, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET,
                                          SaslDefaults, nullptr);
        if (rc != LDAP_SUCCESS) return session->failed(rc);
        ber_len_t ssf = 0;
        ldap_get_option(ld, LDAP_OPT_X_SASL_SSF, &ssf);
        session->m_confidential = ssf > 1;
    } else {
        if (!target.tls) {
            rc = ldap_start_tls_s(ld, nullptr, nullptr);
            if (rc != LDAP_SUCCESS) return session->failed(rc);
        }
        rc = who.anonymous ? LDAP_SUCCESS : SimpleBind(ld, who);
        if (rc != LDAP_SUCCESS) return session->failed(rc);
        session->m_confidential = true;
    }
    session->m_deadline.disarm();
    out = std::move(session);
    ++g_opened;
    return dirsvc::Result::success();
}

dirsvc::Result Session::rebind(BindSpec const& who) {
    if (who.kerberos || who.anonymous) return dirsvc::Result::success();
    if (who.password.empty())
        return dirsvc::Result::error(dirsvc::LdapInvalidCredentials, kBadPasswordText);
    QuietPipe quiet;
    int rc = SimpleBind(m_ld, who);
    return rc == LDAP_SUCCESS ? dirsvc::Result::success() : ClientResult(m_ld, rc);
}

unsigned long Session::Opened() {
    return g_opened;
}

dirsvc::Result Session::failed(int rc) const {
    dirsvc::Result r = ClientResult(m_ld, rc);
    bool lost = r.code == dirsvc::LdapServerDown || r.code == dirsvc::LdapConnectError;
    if (lost && m_deadline.expired())
        return dirsvc::Result::error(dirsvc::LdapTimeout,
                                     "the server accepted the connection but did not answer in "
                                     "time");
    return r;
}

Session::~Session() {
    // The unbind (and the TLS close) is written to a socket the server may have closed.
    QuietPipe quiet;
    ldap_unbind_ext_s(m_ld, nullptr, nullptr);
}

} // namespace ldapdir
