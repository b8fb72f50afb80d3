#pragma once
// OrvInstanceCredentials: the user and password the library binds with when it acts for a
// product instance. The binding routine reads them; an empty user or password counts as none.
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

#include <mutex>

class ORVLIB_API OrvInstanceCredentials {
public:
    OrvInstanceCredentials() = default;
    OrvInstanceCredentials(OrvInstanceCredentials const&) = delete;
    OrvInstanceCredentials& operator=(OrvInstanceCredentials const&) = delete;
    virtual ~OrvInstanceCredentials(); // wipes the password

    void setCredentials(OrvString const& user, OrvString const& password);
    // Copies: another thread may set new credentials while a bind uses these.
    OrvString getUser() const;
    OrvString getPassword() const;
    // Both at once, so they belong together.
    void getCredentials(OrvString& user, OrvString& password) const;

private:
    mutable std::mutex m_lock;
    OrvString m_user;
    OrvString m_password;
};
