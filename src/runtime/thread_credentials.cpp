#include "runtime/thread_credentials.h"

OrvCredentials const* ThreadCredentials(DWORD slot) {
    if (slot == TLS_OUT_OF_INDEXES) return nullptr;
    return static_cast<OrvCredentials const*>(TlsGetValue(slot));
}

OrvCredentialScope::OrvCredentialScope(std::atomic<DWORD> const& slot, OrvString const& user,
                                       OrvString const& password)
    : m_slot(slot.load()) {
    if (m_slot == TLS_OUT_OF_INDEXES || (user.length() == 0 && password.length() == 0)) return;
    m_previous = TlsGetValue(m_slot);
    m_pair = new OrvCredentials{user, password};
    TlsSetValue(m_slot, m_pair);
}

OrvCredentialScope::~OrvCredentialScope() {
    if (!m_pair) return;
    TlsSetValue(m_slot, m_previous);
    m_pair->user.wipe();
    m_pair->password.wipe();
    delete m_pair;
}

BindCredentials FromPair(OrvString const& user, OrvString const& password, char const* source) {
    BindCredentials c;
    c.user = user.length() ? user.w_str() : nullptr;
    c.password = password.length() ? password.w_str() : nullptr;
    c.source = source;
    return c;
}
