#pragma once
// OrvOwningArray: what the library's owning arrays (OrvStringA, OrvRecordA) have in common.
// An ordered array of elements, each a separate heap copy that the array makes on insertion
// and destroys on removal, clearing, assignment and destruction. Equal elements may repeat;
// nothing is sorted.
//
// `Array` is the class built on it: assignment empties the target through `Array::clear()`,
// so a class whose `clear` also resets state of its own (OrvStatus's error flag) is reset the
// same way whether it is copied or moved into.
#include <orvlib/export.h>

#include <vector>

template <class T, class Array> class ORVLIB_API OrvOwningArray {
public:
    // Appends a copy (of its T part only) and returns it; a null pointer inserts nothing and
    // returns null.
    T* insert(T const& value);
    T* insert(T const* value);
    // Appends copies of all the other's elements in order (also when it is this array).
    void insert(Array const& other);

    unsigned entries() const { return static_cast<unsigned>(m_items.size()); }
    // The element, or null when `i` is out of range.
    T* item(unsigned i) const;
    T* operator()(unsigned i) const { return item(i); }
    // The element, or one shared, process-wide empty element when `i` is out of range.
    T const& index(unsigned i) const;
    // The index of the first element equal to `value` (T's operator==), or 0xFFFFFFFF.
    unsigned locate(T const& value) const;
    bool contains(T const& value) const { return locate(value) != 0xFFFFFFFFu; }
    // Destroys the first element equal to `value`, keeping the others in order.
    void remove(T const& value);
    // Destroys every element.
    void clear();

protected:
    OrvOwningArray() = default;
    OrvOwningArray(OrvOwningArray const& other);
    OrvOwningArray(OrvOwningArray&& other) noexcept;
    OrvOwningArray& operator=(OrvOwningArray const& other);
    OrvOwningArray& operator=(OrvOwningArray&& other) noexcept;
    ~OrvOwningArray();

private:
    void destroyAll() noexcept;

    std::vector<T*> m_items;
};
