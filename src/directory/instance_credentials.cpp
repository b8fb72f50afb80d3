/*
 * Keeps one user name and password under a single mutex, so setCredentials and each getter see a
 * consistent pair. The old password is wiped before it is replaced, and again on destruction.
 */
#include <orvlib/OrvInstanceCredentials.h>

OrvInstanceCredentials::~OrvInstanceCredentials() {
    m_password.wipe();
}

void OrvInstanceCredentials::setCredentials(OrvString const& user, OrvString const& password) {
    std::lock_guard lock(m_lock);
    m_password.wipe();
    m_user = user;
    m_password = password;
}

OrvString OrvInstanceCredentials::getUser() const {
    std::lock_guard lock(m_lock);
    return m_user;
}

OrvString OrvInstanceCredentials::getPassword() const {
    std::lock_guard lock(m_lock);
    return m_password;
}

// Both values are copied under one lock, so a concurrent setCredentials cannot mix the name from
// one call with the password from another.
void OrvInstanceCredentials::getCredentials(OrvString& user, OrvString& password) const {
    std::lock_guard lock(m_lock);
    user = m_user;
    password = m_password;
}
