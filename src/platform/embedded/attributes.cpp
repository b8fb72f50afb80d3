#include "platform/embedded/attributes.h"

#include "platform/embedded/interned.h"
#include "platform/win/ascii.h"

#include <algorithm>
#include <iterator>

namespace embedded {

AttrMap::Entry AttrMap::entry(size_t i) const {
    Slot const& s = slots_[i];
    return {s.name, Values(values_.data() + s.start, s.count)};
}

size_t AttrMap::lowerBound(std::string_view name) const {
    // a load adds names in order: look at the last one first
    if (slots_.empty() || AsciiILess{}(slots_.back().name, name)) return slots_.size();
    auto it =
        std::lower_bound(slots_.begin(), slots_.end(), name,
                         [](Slot const& s, std::string_view n) { return AsciiILess{}(s.name, n); });
    return size_t(it - slots_.begin());
}

bool AttrMap::at(size_t i, std::string_view name) const {
    return i < slots_.size() && AsciiIEquals(slots_[i].name, name);
}

AttrMap::Values AttrMap::get(std::string_view name) const {
    size_t i = lowerBound(name);
    return at(i, name) ? entry(i).second : Values();
}

std::string const* AttrMap::first(std::string_view name) const {
    Values v = get(name);
    return v.empty() ? nullptr : &v.front();
}

void AttrMap::set(std::string_view name, std::vector<std::string> values) {
    size_t i = lowerBound(name);
    bool present = at(i, name);
    uint32_t start = i < slots_.size() ? slots_[i].start : uint32_t(values_.size());
    uint32_t old = present ? slots_[i].count : 0;
    auto first = values_.begin() + start;
    values_.erase(first, first + old);
    values_.insert(values_.begin() + start, std::make_move_iterator(values.begin()),
                   std::make_move_iterator(values.end()));
    auto added = uint32_t(values.size());
    for (size_t k = present ? i + 1 : i; k < slots_.size(); ++k)
        slots_[k].start = slots_[k].start - old + added;
    if (present && values.empty())
        slots_.erase(slots_.begin() + long(i));
    else if (present)
        slots_[i].count = added;
    else if (!values.empty())
        slots_.insert(slots_.begin() + long(i), Slot{internName(name), start, added});
}

void AttrMap::append(std::string_view name, std::string value) {
    if (!slots_.empty() && AsciiIEquals(slots_.back().name, name)) {
        values_.push_back(std::move(value));
        ++slots_.back().count;
        return;
    }
    if (lowerBound(name) == slots_.size()) {
        slots_.push_back({internName(name), uint32_t(values_.size()), 1});
        values_.push_back(std::move(value));
        return;
    }
    Values have = get(name);
    std::vector<std::string> all(have.begin(), have.end());
    all.push_back(std::move(value));
    set(name, std::move(all));
}

void AttrMap::reserve(size_t names, size_t values) {
    slots_.reserve(slots_.size() + names);
    values_.reserve(values_.size() + values);
}

} // namespace embedded
