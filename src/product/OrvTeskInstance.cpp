#include <orvlib/OrvTeskInstance.h>

OrvTeskInstance::OrvTeskInstance(OrvString const& instanceDn) : m_instanceDn(instanceDn) {}

OrvTeskInstance::~OrvTeskInstance() = default;
