// The down-level name DOMAIN\account of a user value, worked out once.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvUser.h>

char const* OrvUser::SamName() {
    if (m_samName.length() == 0) {
        // An account without a principal name has no domain of its own here: its DN names it.
        OrvString domainDn = m_domain.length() ? m_domain.convertDnsDn() : m_dn;
        m_samName = OrvMan::convertDnNetBios(domainDn);
        m_samName += "\\";
        m_samName += m_accountName;
    }
    m_samNameNarrow = static_cast<char const*>(m_samName);
    return m_samNameNarrow.c_str();
}
