#pragma once
// OrvTeskInstance: one product instance the library acts for. The binding routine reads the
// credentials it carries; an empty user or password counts as none.
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

class ORVLIB_API OrvTeskInstance {
public:
    explicit OrvTeskInstance(OrvString const& instanceDn);
    OrvTeskInstance(OrvTeskInstance const&) = delete;
    OrvTeskInstance& operator=(OrvTeskInstance const&) = delete;
    virtual ~OrvTeskInstance();

    void setCredentials(OrvString const& user, OrvString const& password);
    OrvString const& getUser() const { return m_user; }
    OrvString const& getPassword() const { return m_password; }
    OrvString const& getInstanceDn() const { return m_instanceDn; }

protected:
    OrvString m_instanceDn;
    OrvString m_user;
    OrvString m_password;
};
