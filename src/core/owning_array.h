/*
 * Member definitions of OrvOwningArray. Each element lives on the heap in its own allocation, and
 * m_items holds one pointer to each, all owned by the array. insert stores a new copy, remove and
 * clear delete theirs, copying copies every element, and moving hands over the pointers. Array is
 * the derived type: assignment goes through it so that its clear and its whole-array insert run.
 */
#pragma once
// The members of OrvOwningArray. Included only by the sources that instantiate it explicitly
// (OrvStringA.cpp, OrvRecordA.cpp), so the one shared empty element of `index` lives in the
// library.
#include <orvlib/OrvOwningArray.h>

#include <utility>

template <class T, class Array>
OrvOwningArray<T, Array>::OrvOwningArray(OrvOwningArray const& other) {
    m_items.reserve(other.m_items.size());
    for (T const* value : other.m_items)
        insert(*value);
}

template <class T, class Array>
OrvOwningArray<T, Array>::OrvOwningArray(OrvOwningArray&& other) noexcept
    : m_items(std::move(other.m_items)) {
    // A moved-from vector is valid but its contents are unspecified; clearing it keeps other's
    // destructor from deleting pointers this object now owns.
    other.m_items.clear();
}

template <class T, class Array>
OrvOwningArray<T, Array>& OrvOwningArray<T, Array>::operator=(OrvOwningArray const& other) {
    if (this != &other) {
        static_cast<Array&>(*this).clear();
        insert(static_cast<Array const&>(other));
    }
    return *this;
}

template <class T, class Array>
OrvOwningArray<T, Array>& OrvOwningArray<T, Array>::operator=(OrvOwningArray&& other) noexcept {
    if (this != &other) {
        static_cast<Array&>(*this).clear();
        // After the clear, the swap leaves other holding an empty vector.
        m_items.swap(other.m_items);
    }
    return *this;
}

template <class T, class Array> OrvOwningArray<T, Array>::~OrvOwningArray() {
    destroyAll();
}

template <class T, class Array> void OrvOwningArray<T, Array>::destroyAll() noexcept {
    for (T* value : m_items)
        delete value;
    m_items.clear();
}

template <class T, class Array> T* OrvOwningArray<T, Array>::insert(T const& value) {
    // If push_back throws, the new copy is deleted and the exception rethrown, so a failed insert
    // leaks nothing.
    auto* copy = new T(value);
    try {
        m_items.push_back(copy);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

template <class T, class Array> T* OrvOwningArray<T, Array>::insert(T const* value) {
    // A null pointer inserts nothing and returns null.
    return value ? insert(*value) : nullptr;
}

template <class T, class Array> void OrvOwningArray<T, Array>::insert(Array const& other) {
    OrvOwningArray const& from = other;
    // Inserting the array into itself goes through a copy, since push_back would reallocate the
    // vector being iterated; contents double, so [a,b] becomes [a,b,a,b].
    if (&from == this) {
        Array copy(other);
        insert(copy);
        return;
    }
    m_items.reserve(m_items.size() + from.m_items.size());
    for (T const* value : from.m_items)
        insert(*value);
}

template <class T, class Array> T* OrvOwningArray<T, Array>::item(unsigned i) const {
    // Out of range gives null here, while index returns the shared empty element.
    return i < m_items.size() ? m_items[i] : nullptr;
}

template <class T, class Array> T const& OrvOwningArray<T, Array>::index(unsigned i) const {
    static T const kEmpty;
    return i < m_items.size() ? *m_items[i] : kEmpty;
}

template <class T, class Array> unsigned OrvOwningArray<T, Array>::locate(T const& value) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (*m_items[i] == value) return static_cast<unsigned>(i);
    // Equality is T's operator==; the first match wins, and 0xFFFFFFFF means no match.
    return 0xFFFFFFFFu;
}

template <class T, class Array> void OrvOwningArray<T, Array>::remove(T const& value) {
    unsigned at = locate(value);
    // Only the first equal element is deleted and erased.
    if (at == 0xFFFFFFFFu) return;
    delete m_items[at];
    m_items.erase(m_items.begin() + at);
}

template <class T, class Array> void OrvOwningArray<T, Array>::clear() {
    destroyAll();
}
