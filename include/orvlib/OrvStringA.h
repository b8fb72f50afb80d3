#pragma once
// OrvStringA: an owning, ordered array of OrvString; also the result of splitting text.
#include <orvlib/OrvOwningArray.h>
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

class OrvStringA;
extern template class OrvOwningArray<OrvString, OrvStringA>;

class ORVLIB_API OrvStringA : public OrvOwningArray<OrvString, OrvStringA> {
public:
    OrvStringA() = default;
    OrvStringA(OrvStringA const& other);
    OrvStringA(OrvStringA&& other) noexcept;
    OrvStringA& operator=(OrvStringA const& other);
    OrvStringA& operator=(OrvStringA&& other) noexcept;
    ~OrvStringA();

    // Empties the array, then splits `text` at `separator`, dropping empty pieces; true when
    // at least one piece was found. Refuses (false, empty array) text longer than 511
    // characters.
    bool parse(char16_t separator, OrvString const& text);
    // New arrays of entries() pointers into the elements' narrow copies / wide buffers; the
    // caller frees the array (delete[]) but not the strings.
    char** getArray() const;
    char16_t const** getWideArray() const;
};
