/*
 * Fills buffers from getrandom unless a test source is installed. The mutex guards only the
 * pointer to that source, which SetRandomSourceForTesting replaces.
 */
#include "platform/win/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_lock;
std::function<void(void*, std::size_t)>* g_testSource = nullptr;

void SystemRandomBytes(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    std::size_t got = 0;
    while (got < size) {
        // getrandom may return fewer bytes than asked, so the loop continues from where it
        // stopped; an interrupted call is retried.
        ssize_t n = getrandom(p + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort(); // no secure source: never fall back to a predictable one
        }
        got += std::size_t(n);
    }
}

} // namespace

void GetRandomBytes(void* out, std::size_t size) {
    {
        std::lock_guard lock(g_lock);
        // The test source runs with the lock held, so replacing it waits for calls already in
        // progress.
        if (g_testSource) return (*g_testSource)(out, size);
    }
    SystemRandomBytes(out, size);
}

std::uint32_t GetRandomNumbers() {
    std::uint32_t value = 0;
    GetRandomBytes(&value, sizeof value);
    return value;
}

void SetRandomSourceForTesting(std::function<void(void*, std::size_t)> source) {
    std::lock_guard lock(g_lock);
    delete g_testSource;
    g_testSource =
        source ? new std::function<void(void*, std::size_t)>(std::move(source)) : nullptr;
}
