#include <orvlib/OrvInstanceCredentials.h>

OrvInstanceCredentials::~OrvInstanceCredentials() {
    m_password.wipe();
}

void OrvInstanceCredentials::setCredentials(OrvString const& user, OrvString const& password) {
    m_password.wipe();
    m_user = user;
    m_password = password;
}
