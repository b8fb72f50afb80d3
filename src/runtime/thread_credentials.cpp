/*
 * Keeps a credential pair on the calling thread for the duration of a call. OrvCredentialScope
 * puts a heap-allocated pair into a thread slot or, when no slot can be allocated, into a
 * thread_local map keyed by the slot variable, and puts back the previous value on destruction.
 * ThreadCredentials checks the same two places in the same order. FromPair copies a pair into
 * BindCredentials, whose destructor zeroes the password copy.
 */
#include "runtime/thread_credentials.h"

#include <map>

namespace {

// The pairs of scopes that found no slot to be had, by slot variable.
thread_local std::map<std::atomic<DWORD> const*, void*> t_unslotted;

} // namespace

OrvCredentials const* ThreadCredentials(std::atomic<DWORD> const& slot) {
    DWORD index = slot.load();
    // When the slot has an index, the slot is the only source; the map is consulted only when it
    // has none.
    if (index != TLS_OUT_OF_INDEXES) return static_cast<OrvCredentials const*>(TlsGetValue(index));
    auto found = t_unslotted.find(&slot);
    return found != t_unslotted.end() ? static_cast<OrvCredentials const*>(found->second) : nullptr;
}

OrvCredentialScope::OrvCredentialScope(std::atomic<DWORD>& slot, OrvString const& user,
                                       OrvString const& password)
    : m_slotVariable(slot), m_slot(TLS_OUT_OF_INDEXES) {
    // With both strings empty m_pair stays null, so the destructor does nothing either.
    if (user.length() == 0 && password.length() == 0) return;
    m_pair = new OrvCredentials{user, password};
    m_slot = EnsureThreadSlot(slot);
    if (m_slot != TLS_OUT_OF_INDEXES) {
        // Saving the previous value lets nested scopes on the same slot restore the outer pair in
        // reverse order.
        m_previous = TlsGetValue(m_slot);
        TlsSetValue(m_slot, m_pair);
    } else {
        // operator[] creates an entry holding null when none exists, so the outermost scope saves
        // null.
        void*& held = t_unslotted[&slot];
        m_previous = held;
        held = m_pair;
    }
}

OrvCredentialScope::~OrvCredentialScope() {
    if (!m_pair) return;
    if (m_slot != TLS_OUT_OF_INDEXES) {
        TlsSetValue(m_slot, m_previous);
    } else if (m_previous) {
        t_unslotted[&m_slotVariable] = m_previous;
    } else {
        // The outermost scope erases its entry rather than leaving a null one in the thread's map.
        t_unslotted.erase(&m_slotVariable);
    }
    m_pair->user.wipe();
    m_pair->password.wipe();
    delete m_pair;
}

BindCredentials FromPair(OrvString const& user, OrvString const& password, char const* source) {
    BindCredentials c;
    c.hasUser = user.length() != 0;
    c.hasPassword = password.length() != 0;
    if (c.hasUser) c.userText = user.view();
    if (c.hasPassword) c.passwordText = password.view();
    c.source = source;
    return c;
}

BindCredentials::~BindCredentials() {
    // Writes go through a volatile pointer so the zeroing is not dropped as a dead store before
    // the string's memory is released.
    volatile char16_t* p = passwordText.data();
    for (size_t i = 0; i < passwordText.size(); ++i)
        p[i] = 0;
}
