#include "platform/embedded/interned.h"

#include <map>
#include <mutex>
#include <set>

namespace embedded {

namespace {

struct Names {
    std::mutex mutex;
    std::set<std::string, std::less<>> set;
};

// Every live value by its contents. A value leaves the pool as its last holder lets go; the
// pools are never destroyed, so values outliving static destruction stay safe.
template <class T> class Pool {
public:
    static Pool& instance() {
        static auto* pool = new Pool;
        return *pool;
    }

    std::shared_ptr<T const> share(T value) {
        std::lock_guard lock(mutex_);
        auto it = live_.find(value);
        if (it != live_.end())
            if (auto held = it->second.lock()) return held;
        std::shared_ptr<T const> made(new T(value), release);
        live_.insert_or_assign(std::move(value), made);
        return made;
    }

private:
    static void release(T const* value) {
        Pool& pool = instance();
        {
            std::lock_guard lock(pool.mutex_);
            auto it = pool.live_.find(*value);
            // a value made after this one expired may hold the slot already
            if (it != pool.live_.end() && it->second.expired()) pool.live_.erase(it);
        }
        delete value;
    }

    std::mutex mutex_;
    std::map<T, std::weak_ptr<T const>> live_;
};

} // namespace

std::string_view internName(std::string_view name) {
    static auto* names = new Names;
    std::lock_guard lock(names->mutex);
    auto it = names->set.find(name);
    return it != names->set.end() ? *it : *names->set.emplace(name).first;
}

std::shared_ptr<std::vector<std::string> const> shareList(std::vector<std::string> values) {
    return Pool<std::vector<std::string>>::instance().share(std::move(values));
}

std::shared_ptr<std::string const> shareDescriptor(std::string_view bytes) {
    return Pool<std::string>::instance().share(std::string(bytes));
}

} // namespace embedded
