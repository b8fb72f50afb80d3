// The global allocation functions of this test program, on malloc and free, so freed blocks
// can be scanned for a secret (see support/freed_memory.h).
#include "support/freed_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<int> g_found{0};
std::mutex g_lock;
// Every 8-character run of the secret, UTF-8 and UTF-16LE: a freed buffer may have lost its
// first characters to a terminator and still hold the rest.
std::vector<std::string> g_patterns;

bool Holds(void const* block, size_t size, std::string const& pattern) {
    return !pattern.empty() && size >= pattern.size() &&
           memmem(block, size, pattern.data(), pattern.size()) != nullptr;
}

// Scans a block being freed, then zeroes it, so a block that malloc hands out again never
// carries an earlier secret into a later watch.
void Scan(void* p) {
    if (!p) return;
    size_t size = malloc_usable_size(p);
    if (g_watching.load(std::memory_order_relaxed)) {
        std::lock_guard lock(g_lock);
        for (std::string const& pattern : g_patterns)
            if (Holds(p, size, pattern)) {
                ++g_found;
                break;
            }
    }
    std::memset(p, 0, size);
}

void* Allocate(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    Scan(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    Scan(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Scan(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Scan(p);
    std::free(p);
}

namespace testsupport {

FreedMemoryWatch::FreedMemoryWatch(std::string const& secret) {
    std::vector<std::string> patterns;
    size_t const run = std::min<size_t>(8, secret.size());
    for (size_t at = 0; at + run <= secret.size(); ++at) {
        std::string narrow = secret.substr(at, run), wide;
        for (char c : narrow) {
            wide += c;
            wide += '\0';
        }
        patterns.push_back(std::move(narrow));
        patterns.push_back(std::move(wide));
    }
    {
        std::lock_guard lock(g_lock);
        g_patterns.swap(patterns);
    }
    // The old patterns (the same secret, some inside the vector's own buffer) are freed here,
    // before watching starts.
    std::vector<std::string>().swap(patterns);
    g_found = 0;
    g_watching = true;
}

FreedMemoryWatch::~FreedMemoryWatch() {
    g_watching = false;
}

int FreedMemoryWatch::blocksHoldingSecret() const {
    return g_found.load();
}

} // namespace testsupport
