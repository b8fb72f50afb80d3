/*
 * Key/value records with a code, a message and extra directory fields, and names for the TESKAD
 * type constants. A record can also hold a number in its key, or a DN in its value paired with its
 * DNS or relative form in its key, both derived through OrvString's DN conversions.
 */
#include <orvlib/OrvRecord.h>

#include <cstdlib>
#include <string>

// Any value outside the listed constants yields "NOT FOUND" and never a null pointer.
char const* teskAdTypeName(int type) {
    switch (type) {
    case TESKAD_TYPE_ANY:
        return "TESKAD_TYPE_ANY";
    case TESKAD_TYPE_GROUP_ANY:
        return "TESKAD_TYPE_GROUP_ANY";
    case TESKAD_TYPE_GROUP_GLOBAL:
        return "TESKAD_TYPE_GROUP_GLOBAL";
    case TESKAD_TYPE_GROUP_DOMAINLOCAL:
        return "TESKAD_TYPE_GROUP_DOMAINLOCAL";
    case TESKAD_TYPE_GROUP_UNIV:
        return "TESKAD_TYPE_GROUP_UNIV";
    case TESKAD_TYPE_NONE:
        return "TESKAD_TYPE_NONE";
    case TESKAD_TYPE_OU:
        return "TESKAD_TYPE_OU";
    case TESKAD_TYPE_USER:
        return "TESKAD_TYPE_USER";
    default:
        return "NOT FOUND";
    }
}

OrvRecord::OrvRecord(OrvString const& key, OrvString const& value) : m_key(key), m_value(value) {}

OrvRecord::OrvRecord(char const* key, char const* value) : m_key(key), m_value(value) {}

OrvRecord::OrvRecord(OrvString const& key, OrvString const& value, OrvString const& msg)
    : m_key(key), m_value(value), m_msg(msg) {}

// Only key and value are compared, so records that differ in code, message, GUID or folder still
// compare equal.
bool OrvRecord::operator==(OrvRecord const& other) const {
    return m_key == other.m_key && m_value == other.m_value;
}

void OrvRecord::clear() {
    m_code = 0;
    m_key.empty();
    m_value.empty();
    m_msg.empty();
    m_guid.empty();
    m_ADfolder.empty();
}

// Reads the key as a decimal number. A key that does not start with digits gives 0 through atoi.
int OrvRecord::getCodeNumber() const {
    return std::atoi(static_cast<char const*>(m_key));
}

// Writes the number into the key in decimal, so 42 becomes "42" and getCodeNumber reads it back.
void OrvRecord::setCodeNumber(int number) {
    m_key = std::to_string(number).c_str();
}

// For "CN=x,DC=ex,DC=com" the value keeps the whole DN and the key becomes "ex.com".
void OrvRecord::formatDnsDn(OrvString const& dn) {
    OrvString dns = dn.convertDnDns();
    m_value = dn;
    m_key = dns;
}

// The key becomes the first component's unescaped value. "CN=a\,b,OU=x" gives key "a,b".
void OrvRecord::formatRdnDn(OrvString const& dn) {
    OrvString rdn = dn.convertDnRdn();
    m_value = dn;
    m_key = rdn;
}

// Resets the base fields first, then the group ID, account name, SID and all four membership
// flags.
void OrvRecordB::clear() {
    OrvRecord::clear();
    m_primaryGroupID = 0;
    m_sAMAccountName.empty();
    m_sid.empty();
    m_inConfig = m_inSetup = m_inConfigNested = m_inSetupNested = false;
}
