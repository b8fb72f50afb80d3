#pragma once
// The stored attributes of one object, compact because a store holds a hundred thousand of
// them: the names (each the process's single copy) sorted ASCII case-insensitively with where
// their values start, every value of the object in one array, and the lists every object of a
// class holds alike shared between them. Pointers into it last until the next set() or erase().
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace embedded {

class AttrMap {
public:
    using Values = std::span<std::string const>;
    struct Entry {
        std::string_view first; // the name
        Values second;
    };
    class Iterator {
    public:
        Iterator(AttrMap const& m, size_t i) : m_(&m), i_(i) {}
        Entry operator*() const { return m_->entry(i_); }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(Iterator const& o) const { return i_ == o.i_; }

    private:
        AttrMap const* m_;
        size_t i_;
    };

    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, slots_.size()}; }
    bool empty() const { return slots_.empty(); }
    size_t size() const { return slots_.size(); }

    Values get(std::string_view name) const; // empty when absent
    std::string const* first(std::string_view name) const;
    // Replaces the values of `name` (moved from `values`); no values removes it.
    void set(std::string_view name, std::span<std::string> values);
    void set(std::string_view name, std::vector<std::string> values) {
        set(name, std::span<std::string>(values));
    }
    void erase(std::string_view name) { set(name, std::span<std::string>()); }
    // Room for what a load is about to add, so the arrays are allocated once.
    void reserve(size_t names, size_t values);
    // Gives back what edits left spare, once the object is written.
    void compact();
    // objectClass and objectCategory follow from the class: every object of a class holds
    // the same list, shared between them and not counted in reserve().
    static bool sharedByClass(std::string_view name);

private:
    // A name's values: `count` of them from values_[start], or, when `shared`, the list
    // shared_[start].
    struct Slot {
        char const* name; // interned, NUL-terminated: half the size of a view
        uint32_t start : 31, shared : 1;
        uint32_t count;
        std::string_view view() const { return name; }
    };
    Entry entry(size_t i) const;
    size_t lowerBound(std::string_view name) const;
    bool at(size_t i, std::string_view name) const;
    void release(Slot const& s);
    std::vector<Slot> slots_;
    std::vector<std::string> values_;
    std::vector<std::shared_ptr<std::vector<std::string> const>> shared_;
};

} // namespace embedded
