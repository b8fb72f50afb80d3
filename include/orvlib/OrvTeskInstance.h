#pragma once
// OrvTeskInstance: one product instance the library acts for, with the credentials it binds
// with.
#include <orvlib/OrvInstanceCredentials.h>
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

class ORVLIB_API OrvTeskInstance : public OrvInstanceCredentials {
public:
    explicit OrvTeskInstance(OrvString const& instanceDn);
    ~OrvTeskInstance() override;

    OrvString const& getInstanceDn() const { return m_instanceDn; }

protected:
    OrvString m_instanceDn;
};
