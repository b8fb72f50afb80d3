#include "platform/win/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

std::uint32_t GetRandomNumbers() {
    std::uint32_t value = 0;
    auto* p = reinterpret_cast<unsigned char*>(&value);
    size_t got = 0;
    while (got < sizeof value) {
        ssize_t n = getrandom(p + got, sizeof value - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort(); // no secure source: never fall back to a predictable one
        }
        got += size_t(n);
    }
    return value;
}
