#include <orvlib/OrvTeskInstance.h>

OrvTeskInstance::OrvTeskInstance(OrvString const& instanceDn) : m_instanceDn(instanceDn) {}

OrvTeskInstance::~OrvTeskInstance() {
    m_password.wipe();
}

void OrvTeskInstance::setCredentials(OrvString const& user, OrvString const& password) {
    m_password.wipe();
    m_user = user;
    m_password = password;
}
