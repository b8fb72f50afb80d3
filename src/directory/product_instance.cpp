/*
 * Keeps one hook set under a mutex; installs replace it whole and reads return a copy.
 */
#include "directory/product_instance.h"

#include <mutex>

namespace {
std::mutex g_lock;
ProductInstanceHooks g_hooks;
} // namespace

void InstallProductInstanceHooks(ProductInstanceHooks const& hooks) {
    std::lock_guard lock(g_lock);
    g_hooks = hooks;
}

ProductInstanceHooks ProductInstance() {
    std::lock_guard lock(g_lock);
    return g_hooks;
}
