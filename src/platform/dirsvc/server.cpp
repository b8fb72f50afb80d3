#include "platform/dirsvc/server.h"

#include "platform/win/ascii.h"

namespace dirsvc {

Attribute const* Entry::find(std::string const& name) const {
    for (Attribute const& a : attributes)
        if (AsciiIEquals(a.name, name)) return &a;
    return nullptr;
}

Credentials::~Credentials() {
    // Wipe through a volatile pointer so the stores are not optimised away.
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i)
        p[i] = 0;
}

} // namespace dirsvc
