#include "platform/dirsvc/server.h"

namespace dirsvc {

Attribute const* Entry::find(std::string const& name) const {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    for (Attribute const& a : attributes) {
        if (a.name.size() != name.size()) continue;
        size_t i = 0;
        while (i < name.size() && fold(a.name[i]) == fold(name[i]))
            ++i;
        if (i == name.size()) return &a;
    }
    return nullptr;
}

Credentials::~Credentials() {
    // Wipe through a volatile pointer so the stores are not optimised away.
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i)
        p[i] = 0;
}

} // namespace dirsvc
