#pragma once
// OrvUser: one domain user account (names, password, identity, flags); creates the account
// in a container and fills itself from an existing one. Also the process-wide table of the
// accounts this process created, which the membership code uses to tell a fresh account not
// yet visible on every controller from one that does not exist.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/export.h>
#include <orvlib/wintypes.h>

#include <cstdint>
#include <string>
#include <utility>

class ORVLIB_API OrvUser {
public:
    OrvUser() = default;
    OrvUser(OrvUser const&) = default;
    OrvUser(OrvUser&&) = default;
    OrvUser& operator=(OrvUser const&) = default;
    OrvUser& operator=(OrvUser&&) = default;
    // Wipes the password.
    ~OrvUser();

    // Creates the account "CN=<common name>," + parentDn.
    OrvStatus addUser(OrvString const& parentDn);
    // Creates it in "CN=Users," + the current domain's DN.
    OrvStatus addUser();
    // Fills this object from the account at `dn`, or with that GUID when `guid` is not null.
    OrvStatus queryUser(OrvString const& dn, char const* guid);
    // NETBIOS\account, cached on first use.
    char const* SamName();
    // Decodes the userAccountControl bits into the account flags.
    void setUserFlags(int userAccountControl);
    // Empties names, description, password (wiped) and GUID and resets the flags and
    // memberships; DN, principal name, primary group and the cached down-level name stay.
    void clear();

    bool inConfig() const { return m_inConfig; }
    void inConfig(bool v) { m_inConfig = v; }
    bool inSetup() const { return m_inSetup; }
    void inSetup(bool v) { m_inSetup = v; }
    bool inConfigNested() const { return m_inConfigNested; }
    void inConfigNested(bool v) { m_inConfigNested = v; }
    bool inSetupNested() const { return m_inSetupNested; }
    void inSetupNested(bool v) { m_inSetupNested = v; }

    // A copy of the default product instance's cached user with that GUID, its names filled
    // from the directory (at `dn`, or by the GUID) when the cache lacks them. Without an
    // instance the user is read from the directory alone. The status is an error when no user
    // can be had.
    static OrvUser GetUser(OrvString const& dn, OrvString const& guid, OrvStatus& status);

    // The table of created users, keyed by the upper-cased DN. An existing entry is kept.
    static void recordCreatedUser(OrvString const& dn, std::u16string const& path);
    // The tick count at which this process created the account at `dn`; 0 when it did not.
    static DWORD createdUserTick(OrvString const& dn);

    OrvString m_commonName;
    OrvString m_accountName;
    OrvString m_displayName;
    OrvString m_logonName;
    OrvString m_domain;
    OrvString m_givenName;
    OrvString m_initials;
    OrvString m_surname;
    OrvString m_description;
    OrvString m_password;
    std::int32_t m_primaryGroup = 0;
    bool m_inConfig = false;
    bool m_inSetup = false;
    bool m_inConfigNested = false;
    bool m_inSetupNested = false;
    OrvString m_guid;
    OrvString m_dn;
    OrvString m_principalName;

    // Account flags (userAccountControl). The cannot-change-password bit is kept twice.
    bool m_cantChangePassword = false;
    bool m_userCantChangePassword = false;
    bool m_dontExpirePassword = true;
    bool m_accountDisabled = false;
    bool m_homeDirRequired = false;
    bool m_lockedOut = false;
    bool m_encryptedTextPasswordAllowed = false;
    bool m_normalAccount = false;
    bool m_tempDuplicateAccount = false;
    bool m_interdomainTrustAccount = false;
    bool m_workstationTrustAccount = false;
    bool m_serverTrustAccount = false;
    bool m_trustedForDelegation = false;
    bool m_notDelegated = false;
    bool m_passwordExpired = false;

private:
    OrvString m_samName;
    std::string m_samNameNarrow;
};

// One entry of the created-users table.
class ORVLIB_API OrvUserEx {
public:
    OrvUserEx(DWORD created, std::u16string path) : m_created(created), m_path(std::move(path)) {}
    virtual ~OrvUserEx() = default;

    DWORD m_created;
    std::u16string m_path;
};
