/*
 * Splits separator-delimited text into this array of strings and hands its elements out as arrays
 * of raw pointers. Storage, copying and ownership come from OrvOwningArray, instantiated here for
 * OrvString.
 */
#include <orvlib/OrvStringA.h>

#include "core/owning_array.h"

template class OrvOwningArray<OrvString, OrvStringA>;

OrvStringA::OrvStringA(OrvStringA const& other) = default;
OrvStringA::OrvStringA(OrvStringA&& other) noexcept = default;
OrvStringA& OrvStringA::operator=(OrvStringA const& other) = default;
OrvStringA& OrvStringA::operator=(OrvStringA&& other) noexcept = default;
OrvStringA::~OrvStringA() = default;

bool OrvStringA::parse(char16_t separator, OrvString const& text) {
    // A copy first: `text` may be one of this array's own elements, which clear() frees.
    std::u16string const all(text.view());
    clear();
    // Empty text, or text over 511 code units, leaves the array cleared and returns false.
    if (all.empty() || all.size() > 511) return false;
    std::u16string token;
    for (char16_t c : all) {
        if (c == separator) {
            // Adjacent separators give no empty entries: "a,,b" split on ',' yields two entries,
            // "a" and "b".
            if (!token.empty()) insert(OrvString(token));
            token.clear();
        } else {
            token.push_back(c);
        }
    }
    if (!token.empty()) insert(OrvString(token));
    // Also false when the text held only separators.
    return entries() != 0;
}

char** OrvStringA::getArray() const {
    // The outer array comes from new[] and is returned to the caller; each slot holds what the
    // element's char* conversion gives.
    auto** out = new char*[entries()];
    for (unsigned i = 0; i < entries(); ++i)
        out[i] = static_cast<char*>(*item(i));
    return out;
}

char16_t const** OrvStringA::getWideArray() const {
    // Built the same way as getArray, from each element's w_str().
    auto** out = new char16_t const*[entries()];
    for (unsigned i = 0; i < entries(); ++i)
        out[i] = item(i)->w_str();
    return out;
}
