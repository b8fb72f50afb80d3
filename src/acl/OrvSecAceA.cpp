// A growable array of entries, held by value.
#include <orvlib/OrvSec.h>

#include <algorithm>

// A zero step becomes 10; storage starts at one step and grows by one step each time it fills.
OrvSecAceA::OrvSecAceA(unsigned step) : m_step(step ? step : 10) {
    reallocate(m_step);
}

// The capacity is at least the source's, so copying its entries never reallocates.
OrvSecAceA::OrvSecAceA(OrvSecAceA const& other) : m_step(other.m_step) {
    reallocate(std::max(other.m_capacity, m_step));
    insert(other);
}

OrvSecAceA& OrvSecAceA::operator=(OrvSecAceA const& other) {
    if (&other == this) return *this;
    // Copy and swap: the copy is complete before this array changes, and its destructor frees the
    // old storage.
    OrvSecAceA copy(other);
    std::swap(m_items, copy.m_items);
    std::swap(m_capacity, copy.m_capacity);
    std::swap(m_count, copy.m_count);
    std::swap(m_step, copy.m_step);
    return *this;
}

OrvSecAceA::~OrvSecAceA() {
    delete[] m_items;
}

// An index at or past the count returns a shared empty entry instead of failing.
OrvSecAce const& OrvSecAceA::index(unsigned i) const {
    static OrvSecAce const kEmpty;
    return i < m_count ? m_items[i] : kEmpty;
}

// Linear search with operator==; gives the first match's index, or 0xFFFFFFFF when absent.
unsigned OrvSecAceA::locate(OrvSecAce const& ace) const {
    for (unsigned i = 0; i < m_count; ++i)
        if (m_items[i] == ace) return i;
    return 0xFFFFFFFFu;
}

OrvSecAce const& OrvSecAceA::insert(OrvSecAce const& ace) {
    if (m_count == m_capacity) {
        // `ace` may be one of ours: copy it before the storage moves.
        OrvSecAce keep(ace);
        reallocate(m_capacity + m_step);
        m_items[m_count++] = keep;
    } else {
        m_items[m_count++] = ace;
    }
    // Returns the argument, not the stored copy.
    return ace;
}

OrvSecAce const* OrvSecAceA::insert(OrvSecAce const* ace) {
    if (ace) insert(*ace);
    return ace;
}

void OrvSecAceA::insert(OrvSecAceA const& other) {
    // Each entry goes through a temporary, since growing the storage would leave other.m_items[i]
    // dangling when other is this array; e.g. 3 entries become 6.
    unsigned n = other.m_count; // also when other is this array
    for (unsigned i = 0; i < n; ++i)
        insert(OrvSecAce(other.m_items[i]));
}

// Removes only the first equal entry, shifting later ones down; with more than two steps free the
// storage shrinks, e.g. step 10, capacity 40, count 19 leaves 21 free, so capacity becomes 29.
void OrvSecAceA::remove(OrvSecAce const& ace) {
    unsigned at = locate(ace);
    if (at == 0xFFFFFFFFu) return;
    for (unsigned i = at + 1; i < m_count; ++i)
        m_items[i - 1] = m_items[i];
    --m_count;
    if (m_capacity - m_count > 2 * m_step) reallocate(m_count + m_step);
}

void OrvSecAceA::clear() {
    // Clearing also shrinks the storage back to one step.
    m_count = 0;
    reallocate(m_step);
}

// Copies the live entries into new storage of exactly `capacity`, which every caller keeps at or
// above the count.
void OrvSecAceA::reallocate(unsigned capacity) {
    auto* items = new OrvSecAce[capacity];
    for (unsigned i = 0; i < m_count; ++i)
        items[i] = m_items[i];
    delete[] m_items;
    m_items = items;
    m_capacity = capacity;
}
