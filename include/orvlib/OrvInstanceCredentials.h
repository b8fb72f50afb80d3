#pragma once
// OrvInstanceCredentials: the user and password the library binds with when it acts for a
// product instance. The binding routine reads them; an empty user or password counts as none.
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

class ORVLIB_API OrvInstanceCredentials {
public:
    OrvInstanceCredentials() = default;
    OrvInstanceCredentials(OrvInstanceCredentials const&) = delete;
    OrvInstanceCredentials& operator=(OrvInstanceCredentials const&) = delete;
    virtual ~OrvInstanceCredentials(); // wipes the password

    void setCredentials(OrvString const& user, OrvString const& password);
    OrvString const& getUser() const { return m_user; }
    OrvString const& getPassword() const { return m_password; }

protected:
    OrvString m_user;
    OrvString m_password;
};
