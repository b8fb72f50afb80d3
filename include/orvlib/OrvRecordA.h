#pragma once
// OrvRecordA: an owning, ordered array of records (an OrvRecordB is stored as its OrvRecord
// part), with the DN splitting helpers; the base of OrvStatus.
#include <orvlib/OrvOwningArray.h>
#include <orvlib/OrvRecord.h>
#include <orvlib/export.h>

class OrvRecordA;
extern template class OrvOwningArray<OrvRecord, OrvRecordA>;

class ORVLIB_API OrvRecordA : public OrvOwningArray<OrvRecord, OrvRecordA> {
public:
    OrvRecordA() = default;
    OrvRecordA(OrvRecordA const& other);
    OrvRecordA(OrvRecordA&& other) noexcept;
    // Both assignments empty this array through `clear` first.
    OrvRecordA& operator=(OrvRecordA const& other);
    OrvRecordA& operator=(OrvRecordA&& other) noexcept;
    // Virtual, so that a status deleted through its base is destroyed whole.
    virtual ~OrvRecordA();

    OrvRecordA& operator+=(OrvRecordA const& other);
    // Report lines: code 800 + level, the message, and the key and value when given.
    OrvRecord* insertRep(int level, OrvString const& text);
    OrvRecord* insertRep(int level, OrvString const& msg, OrvString const& key,
                         OrvString const& value);

    virtual void clear();
    void resetSize(unsigned) { clear(); }

    // Appends one record (key, value) per DN component. A component ends at a comma followed
    // by exactly two characters and "=" (",OU=", ",DC=", ",CN="); any other comma, escaped or
    // not, stays in the value.
    void parseDN(OrvString const& dn);
    // `out` = components `from` to `to` as "key=value" joined by ","; empty when `from` is
    // greater than `to` or `to` is not below entries().
    void formatDN(unsigned from, unsigned to, OrvString& out) const;
    // The DN without its first component; empty for fewer than two components.
    void formatParentDN(OrvString& out) const;
};
