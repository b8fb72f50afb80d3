#pragma once
#include <cstddef>
#include <string.h>

// Wipes memory that held a secret; the compiler may not drop it as a dead store.
inline void SecureZeroMemory(void* p, std::size_t n) {
    if (p) explicit_bzero(p, n);
}
