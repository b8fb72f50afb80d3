// Decoding userAccountControl into the account flags, and emptying a user value (its
// password wiped, as when the value goes).
#include <orvlib/OrvUser.h>

void OrvUser::setUserFlags(int userAccountControl) {
    auto bit = [userAccountControl](unsigned mask) {
        return (static_cast<unsigned>(userAccountControl) & mask) != 0;
    };
    m_cantChangePassword = bit(0x40);
    m_userCantChangePassword = bit(0x40);
    m_dontExpirePassword = bit(0x10000);
    m_accountDisabled = bit(0x2);
    m_homeDirRequired = bit(0x8);
    m_lockedOut = bit(0x10);
    m_encryptedTextPasswordAllowed = bit(0x80);
    m_normalAccount = bit(0x200);
    m_tempDuplicateAccount = bit(0x100);
    m_interdomainTrustAccount = bit(0x800);
    m_workstationTrustAccount = bit(0x1000);
    m_serverTrustAccount = bit(0x2000);
    m_trustedForDelegation = bit(0x80000);
    m_notDelegated = bit(0x100000);
    m_passwordExpired = bit(0x800000);
}

OrvUser::~OrvUser() {
    m_password.wipe();
}

void OrvUser::clear() {
    m_password.wipe();
    for (OrvString* field : {&m_commonName, &m_accountName, &m_displayName, &m_logonName, &m_domain,
                             &m_givenName, &m_initials, &m_surname, &m_description, &m_guid})
        *field = OrvString();
    // A new user's flags: only the password never expires.
    setUserFlags(0x10000);
    m_inConfig = m_inSetup = m_inConfigNested = m_inSetupNested = false;
}
