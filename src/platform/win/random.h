#pragma once
// Unsigned 32-bit random numbers from the operating system's cryptographically secure source.
#include <cstdint>

std::uint32_t GetRandomNumbers();
