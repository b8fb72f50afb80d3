#include "platform/embedded/interned.h"

#include <mutex>
#include <set>
#include <unordered_map>

namespace embedded {

namespace {

struct Names {
    std::mutex mutex;
    std::set<std::string, std::less<>> set;
};

// Every live descriptor by its bytes. A value leaves the pool as its last holder lets go;
// the pool itself is never destroyed, so values outliving static destruction stay safe.
struct Descriptors {
    std::mutex mutex;
    std::unordered_map<std::string_view, std::weak_ptr<std::string const>> live;
};

Descriptors& descriptors() {
    static auto* d = new Descriptors;
    return *d;
}

void release(std::string const* s) {
    Descriptors& pool = descriptors();
    {
        std::lock_guard lock(pool.mutex);
        auto it = pool.live.find(*s);
        // a value with these bytes made after this one expired has taken the slot
        if (it != pool.live.end() && it->first.data() == s->data()) pool.live.erase(it);
    }
    delete s;
}

} // namespace

std::string_view internName(std::string_view name) {
    static auto* names = new Names;
    std::lock_guard lock(names->mutex);
    auto it = names->set.find(name);
    return it != names->set.end() ? *it : *names->set.emplace(name).first;
}

std::shared_ptr<std::string const> shareDescriptor(std::string_view bytes) {
    Descriptors& pool = descriptors();
    std::lock_guard lock(pool.mutex);
    auto it = pool.live.find(bytes);
    if (it != pool.live.end())
        if (auto held = it->second.lock()) return held;
    std::shared_ptr<std::string const> value(new std::string(bytes), release);
    if (it != pool.live.end()) pool.live.erase(it);
    pool.live.emplace(*value, value);
    return value;
}

} // namespace embedded
