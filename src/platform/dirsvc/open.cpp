/*
 * Keeps a process-wide map from lower-cased URL scheme to opener. OpenDirectory takes the text
 * before the URL's first ':' and calls the matching opener.
 */
#include "platform/dirsvc/open.h"

#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"

#include <map>

namespace dirsvc {

namespace {

struct Schemes {
    Mutex lock;
    std::map<std::string, DirectoryOpener> openers GUARDED_BY(lock); // by lower-case scheme
};

Schemes& schemes() {
    // Constructed on first use, so registrations made during static initialization in other files
    // find it ready.
    static Schemes s;
    return s;
}

} // namespace

DirectoryLocation::~DirectoryLocation() {
    // Writes through volatile so the zeroing stores are not optimized away before the string is
    // freed.
    volatile char* p = machinePassword.data();
    for (size_t i = 0; i < machinePassword.size(); ++i)
        p[i] = 0;
}

void RegisterDirectoryScheme(std::string const& scheme, DirectoryOpener opener) {
    Schemes& s = schemes();
    MutexGuard lock(s.lock);
    s.openers[AsciiLowerCopy(scheme)] = std::move(opener);
}

std::shared_ptr<Directory> OpenDirectory(DirectoryLocation const& where, std::string* error) {
    size_t colon = where.url.find(':');
    DirectoryOpener opener;
    if (colon != std::string::npos) {
        Schemes& s = schemes();
        MutexGuard lock(s.lock);
        auto it = s.openers.find(AsciiLowerCopy(where.url.substr(0, colon)));
        // Copied so the call below needs no lock. A URL without ':' or with an unregistered scheme
        // leaves it empty.
        if (it != s.openers.end()) opener = it->second;
    }
    // Opened outside the lock: opening a controller's directory goes to the network.
    if (opener) return opener(where, error);
    if (error) *error = "unknown directory URL (embedded:PATH, ldap://host or ldaps://host)";
    return nullptr;
}

} // namespace dirsvc
