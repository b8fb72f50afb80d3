#pragma once
// Watches the memory a program frees for a secret, so a test can prove a secret was wiped
// before its buffer went back to the allocator. Only programs that compile freed_memory.cpp
// (it replaces the global operator new and delete) can use it.
#include <string>

namespace testsupport {

class FreedMemoryWatch {
public:
    // Counts freed blocks holding any 8 characters of `secret` in a row (UTF-8 or UTF-16)
    // from now until destruction.
    explicit FreedMemoryWatch(std::string const& secret);
    ~FreedMemoryWatch();
    FreedMemoryWatch(FreedMemoryWatch const&) = delete;
    FreedMemoryWatch& operator=(FreedMemoryWatch const&) = delete;

    int blocksHoldingSecret() const;
};

} // namespace testsupport
