#include "platform/embedded/attributes.h"

#include "platform/embedded/interned.h"
#include "platform/win/ascii.h"

#include <algorithm>
#include <iterator>

namespace embedded {

bool AttrMap::sharedByClass(std::string_view name) {
    return AsciiIEquals(name, "objectClass") || AsciiIEquals(name, "objectCategory");
}

AttrMap::Entry AttrMap::entry(size_t i) const {
    Slot const& s = slots_[i];
    if (s.shared) return {s.view(), Values(*shared_[s.start])};
    return {s.view(), Values(values_.data() + s.start, s.count)};
}

size_t AttrMap::lowerBound(std::string_view name) const {
    // a load adds names in order: look at the last one first
    if (slots_.empty() || AsciiILess{}(slots_.back().view(), name)) return slots_.size();
    auto it =
        std::lower_bound(slots_.begin(), slots_.end(), name, [](Slot const& s, std::string_view n) {
            return AsciiILess{}(s.view(), n);
        });
    return size_t(it - slots_.begin());
}

bool AttrMap::at(size_t i, std::string_view name) const {
    return i < slots_.size() && AsciiIEquals(slots_[i].view(), name);
}

AttrMap::Values AttrMap::get(std::string_view name) const {
    size_t i = lowerBound(name);
    return at(i, name) ? entry(i).second : Values();
}

std::string const* AttrMap::first(std::string_view name) const {
    Values v = get(name);
    return v.empty() ? nullptr : &v.front();
}

// Frees what `s` holds: its range of values_ or its place in shared_, closing the gap.
void AttrMap::release(Slot const& s) {
    if (s.shared) {
        shared_.erase(shared_.begin() + s.start);
        for (Slot& o : slots_)
            if (o.shared && o.start > s.start) o.start = o.start - 1;
        return;
    }
    auto first = values_.begin() + s.start;
    values_.erase(first, first + s.count);
    for (Slot& o : slots_)
        if (!o.shared && o.start > s.start) o.start = o.start - s.count;
}

// New values go at the end of values_ (or of shared_): the arrays need not follow the order
// of the names, so nothing else moves.
void AttrMap::set(std::string_view name, std::span<std::string> values) {
    size_t i = lowerBound(name);
    if (at(i, name)) {
        Slot old = slots_[i];
        slots_.erase(slots_.begin() + long(i));
        release(old);
    }
    if (values.empty()) return;
    Slot s{internName(name).data(), 0, 0, uint32_t(values.size())};
    if (sharedByClass(name)) {
        s.shared = 1;
        s.start = uint32_t(shared_.size());
        shared_.push_back(shareList(std::vector<std::string>(values.begin(), values.end())));
    } else {
        s.start = uint32_t(values_.size());
        values_.insert(values_.end(), std::make_move_iterator(values.begin()),
                       std::make_move_iterator(values.end()));
    }
    slots_.insert(slots_.begin() + long(i), s);
}

void AttrMap::reserve(size_t names, size_t values) {
    slots_.reserve(slots_.size() + names);
    values_.reserve(values_.size() + values);
}

void AttrMap::compact() {
    slots_.shrink_to_fit();
    values_.shrink_to_fit();
    shared_.shrink_to_fit();
}

} // namespace embedded
