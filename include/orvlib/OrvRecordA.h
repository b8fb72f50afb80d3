#pragma once
// OrvRecordA: an owning, ordered array of records, with the DN splitting helpers.
#include <orvlib/OrvRecord.h>
#include <orvlib/export.h>

#include <vector>

class ORVLIB_API OrvRecordA {
public:
    OrvRecordA() = default;
    OrvRecordA(OrvRecordA const& other);
    OrvRecordA(OrvRecordA&& other) noexcept;
    OrvRecordA& operator=(OrvRecordA const& other);
    OrvRecordA& operator=(OrvRecordA&& other) noexcept;
    // Virtual, unlike the original, so deleting a status through its base is sound.
    virtual ~OrvRecordA();

    OrvRecordA& operator+=(OrvRecordA const& other);
    void insert(OrvRecordA const& other);
    OrvRecord* insert(OrvRecord const& record);
    OrvRecord* insert(OrvRecord const* record);
    OrvRecord* insertRep(int level, OrvString const& text);
    OrvRecord* insertRep(int level, OrvString const& msg, OrvString const& key,
                         OrvString const& value);

    unsigned entries() const { return static_cast<unsigned>(m_items.size()); }
    OrvRecord* item(unsigned i) const;
    OrvRecord* operator()(unsigned i) const { return item(i); }
    OrvRecord const& index(unsigned i) const;
    unsigned locate(OrvRecord const& record) const;
    bool contains(OrvRecord const& record) const { return locate(record) != 0xFFFFFFFFu; }
    void remove(OrvRecord const& record);
    virtual void clear();
    void resetSize(unsigned) { clear(); }

    void parseDN(OrvString const& dn);
    void formatDN(unsigned from, unsigned to, OrvString& out) const;
    void formatParentDN(OrvString& out) const;

private:
    void destroyAll();

    std::vector<OrvRecord*> m_items;
};
