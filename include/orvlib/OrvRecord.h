/*
 * Defines the row type that result and error records are built from: an integer code plus five
 * OrvString fields, each readable as a wide pointer or as the OrvString and writable from either
 * text form. OrvRecordB extends it with an account name, a SID, a primary group number and four
 * flags. When an OrvRecordB is stored in an OrvRecordA, only its OrvRecord part is copied, so
 * those extra fields are lost. The get...Address methods hand a field's buffer slot to a platform
 * call, which fills it afterwards.
 */
#pragma once
// OrvRecord: the general result row; OrvRecordB adds what a user or group search returns.
#include <orvlib/OrvString.h>
#include <orvlib/TeskAdType.h>
#include <orvlib/export.h>

class ORVLIB_API OrvRecord {
public:
    OrvRecord() = default;
    OrvRecord(OrvString const& key, OrvString const& value);
    OrvRecord(char const* key, char const* value);
    OrvRecord(OrvString const& key, OrvString const& value, OrvString const& msg);

    bool operator==(OrvRecord const& other) const;
    void clear();

    int getCode() const { return m_code; }
    void setCode(int code) { m_code = code; }
    // getCode and getTypeFromCode read the same field. The cast does not check that m_code names a
    // TESKAD_TYPE value, and setCodeFromType overwrites whatever setCode stored.
    TESKAD_TYPE getTypeFromCode() const { return static_cast<TESKAD_TYPE>(m_code); }
    void setCodeFromType(TESKAD_TYPE type) { m_code = type; }
    int getCodeNumber() const;
    void setCodeNumber(int number);

    char16_t const* getKey() const { return m_key.w_str(); }
    char16_t const* getValue() const { return m_value.w_str(); }
    char16_t const* getMsg() const { return m_msg.w_str(); }
    char16_t const* getGuid() const { return m_guid.w_str(); }
    char16_t const* getADfolder() const { return m_ADfolder.w_str(); }
    OrvString const& getKeyString() const { return m_key; }
    OrvString const& getValueString() const { return m_value; }
    OrvString const& getMsgString() const { return m_msg; }
    OrvString const& getGuidString() const { return m_guid; }
    OrvString const& getADfolderstring() const { return m_ADfolder; }

    void setKey(OrvString const& s) { m_key = s; }
    void setKey(char const* s) { m_key = s; }
    void setValue(OrvString const& s) { m_value = s; }
    void setValue(char const* s) { m_value = s; }
    void setMsg(OrvString const& s) { m_msg = s; }
    void setMsg(char const* s) { m_msg = s; }
    void setGuid(OrvString const& s) { m_guid = s; }
    void setGuid(char const* s) { m_guid = s; }
    void setADFolder(OrvString const& s) { m_ADfolder = s; }
    void setADFolder(char const* s) { m_ADfolder = s; }

    // Each of these empties its field and leaves it without a text buffer. A platform call may
    // then store a SysAllocString result at the returned address, and the field owns it
    // afterwards; reading the field before that call sees empty text.
    char16_t** getKeyAddress() { return m_key.getBufferAddress(); }
    char16_t** getValueAddress() { return m_value.getBufferAddress(); }
    char16_t** getMsgAddress() { return m_msg.getBufferAddress(); }
    char16_t** getGuidAddress() { return m_guid.getBufferAddress(); }
    char16_t** getADfolderAddress() { return m_ADfolder.getBufferAddress(); }

    void formatDnsDn(OrvString const& dn);
    void formatRdnDn(OrvString const& dn);

private:
    int m_code = 0;
    OrvString m_key;
    OrvString m_value;
    OrvString m_msg;
    OrvString m_guid;
    OrvString m_ADfolder;
};

class ORVLIB_API OrvRecordB : public OrvRecord {
public:
    OrvRecordB() = default;
    OrvRecordB(OrvString const& key, OrvString const& value) : OrvRecord(key, value) {}
    OrvRecordB(char const* key, char const* value) : OrvRecord(key, value) {}
    OrvRecordB(OrvString const& key, OrvString const& value, OrvString const& msg)
        : OrvRecord(key, value, msg) {}

    // Compares only the OrvRecord part, so two rows that differ only in SID, account name, primary
    // group or the four flags are equal.
    bool operator==(OrvRecordB const& other) const { return OrvRecord::operator==(other); }
    // OrvRecord::clear is not virtual, so clear called through an OrvRecord reference or pointer
    // reaches only the base part and leaves these fields set.
    void clear();

    char16_t const* getSid() const { return m_sid.w_str(); }
    OrvString const& getSidString() const { return m_sid; }
    char16_t** getSidAddress() { return m_sid.getBufferAddress(); }
    void setSid(OrvString const& s) { m_sid = s; }
    void setSid(char const* s) { m_sid = s; }
    char16_t const* getsAMAccountName() const { return m_sAMAccountName.w_str(); }
    OrvString const& getsAMAccountNameString() const { return m_sAMAccountName; }
    char16_t** getsAMAccountNameAddress() { return m_sAMAccountName.getBufferAddress(); }
    void setsAMAccountName(OrvString const& s) { m_sAMAccountName = s; }
    void setsAMAccountName(char const* s) { m_sAMAccountName = s; }
    int getPrimaryGroupID() const { return m_primaryGroupID; }
    void setPrimaryGroupID(int id) { m_primaryGroupID = id; }

    // Each flag has a getter and a same-named setter overload that takes the new value; all four
    // start false.
    bool inConfig() const { return m_inConfig; }
    void inConfig(bool v) { m_inConfig = v; }
    bool inSetup() const { return m_inSetup; }
    void inSetup(bool v) { m_inSetup = v; }
    bool inConfigNested() const { return m_inConfigNested; }
    void inConfigNested(bool v) { m_inConfigNested = v; }
    bool inSetupNested() const { return m_inSetupNested; }
    void inSetupNested(bool v) { m_inSetupNested = v; }

private:
    int m_primaryGroupID = 0;
    OrvString m_sAMAccountName;
    OrvString m_sid;
    bool m_inConfig = false;
    bool m_inSetup = false;
    bool m_inConfigNested = false;
    bool m_inSetupNested = false;
};
