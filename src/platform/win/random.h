#pragma once
// Random numbers from the operating system's cryptographically secure source.
#include <cstddef>
#include <cstdint>
#include <functional>

// Unsigned 32-bit random numbers.
std::uint32_t GetRandomNumbers();
// Fills `out` with `size` random bytes.
void GetRandomBytes(void* out, std::size_t size);

// Fault injection for tests: the bytes come from `source` instead (empty: the system's again).
void SetRandomSourceForTesting(std::function<void(void*, std::size_t)> source);
