#pragma once
// OrvStringA: an owning, ordered array of OrvString; also the result of splitting text.
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

#include <vector>

class ORVLIB_API OrvStringA {
public:
    OrvStringA() = default;
    OrvStringA(OrvStringA const& other);
    OrvStringA(OrvStringA&& other) noexcept;
    OrvStringA& operator=(OrvStringA const& other);
    OrvStringA& operator=(OrvStringA&& other) noexcept;
    ~OrvStringA();

    OrvString* insert(OrvString const& s);
    OrvString* insert(OrvString const* s);
    void insert(OrvStringA const& other);
    unsigned entries() const { return static_cast<unsigned>(m_items.size()); }
    OrvString* item(unsigned i) const;
    OrvString* operator()(unsigned i) const { return item(i); }
    OrvString const& index(unsigned i) const;
    unsigned locate(OrvString const& s) const;
    bool contains(OrvString const& s) const { return locate(s) != 0xFFFFFFFFu; }
    void remove(OrvString const& s);
    void clear();
    bool parse(char16_t separator, OrvString const& text);
    // New arrays of entries() pointers into the elements' narrow copies / wide buffers; the
    // caller frees the array (delete[]) but not the strings.
    char** getArray() const;
    char16_t const** getWideArray() const;

private:
    std::vector<OrvString*> m_items;
};
