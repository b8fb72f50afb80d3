#pragma once
// Settings of the embedded directory, with Active Directory's defaults.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace embedded {

struct EmbeddedOptions {
    int maxPageSize = 1000;    // entries per page, and per search without paging
    int maxValRange = 1500;    // values of a multi-valued attribute per read
    int minPasswordLength = 7; // the default domain policy
    int64_t maxPasswordAgeDays = 42;
    // A fresh store is filled from this world fixture; empty: the built-in demo world.
    std::string worldFile;
    // When set, every account of the demo world gets this password instead of its own.
    std::string demoPassword;
    bool emptyWhenFresh = false; // start with no world at all (tests that build their own)
    // The store is known to have been in use: one without a world is damage, refused, never
    // filled afresh.
    bool freshIsDamage = false;
    // How many objects a store on a file keeps read between operations; it reads the others
    // on use. About 2 kB each.
    size_t cachedObjects = 131072;
    // Current time as a FILETIME (100 ns since 1601); the system clock when empty.
    std::function<int64_t()> now;
};

} // namespace embedded
