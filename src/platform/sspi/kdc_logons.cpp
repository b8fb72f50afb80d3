/*
 * Keeps a process-wide map from the SHA-256 digest of an AUTHENTICATE message to the KDC verdict
 * recorded for it, guarded by one mutex. RecordVerdict first drops every entry older than a
 * minute, then stores or overwrites the new one. TakeVerdict removes any entry it finds and
 * returns it only while it is still within the minute, so each verdict is handed out at most once.
 */
#include "platform/sspi/kdc_logons.h"

#include "platform/win/annotated_mutex.h"
#include "platform/win/clock.h"
#include "platform/win/no_destructor.h"

#include <openssl/evp.h>

#include <map>

namespace krb {

namespace {

constexpr unsigned long long kLifetimeMs = 60 * 1000;

std::string digest(std::string const& message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(message.data(), message.size(), out, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char const*>(out), len);
}

struct Entry {
    KdcVerdict verdict;
    unsigned long long recordedAt;
};

struct Table {
    Mutex lock;
    std::map<std::string, Entry> entries GUARDED_BY(lock);
};

Table& table() {
    static NoDestructor<Table> t; // may be reached during unload
    return *t;
}

} // namespace

void RecordVerdict(std::string const& authenticateMessage, KdcVerdict verdict) {
    Table& t = table();
    unsigned long long now = GetTickCount64();
    MutexGuard g(t.lock);
    // This uses unsigned subtraction of tick counts. An entry recorded 61000 ms ago exceeds 60000
    // and is erased before the new one is stored.
    for (auto it = t.entries.begin(); it != t.entries.end();)
        it = now - it->second.recordedAt > kLifetimeMs ? t.entries.erase(it) : std::next(it);
    t.entries[digest(authenticateMessage)] = Entry{std::move(verdict), now};
}

KdcVerdict TakeVerdict(std::string const& authenticateMessage) {
    Table& t = table();
    unsigned long long now = GetTickCount64();
    MutexGuard g(t.lock);
    auto it = t.entries.find(digest(authenticateMessage));
    if (it == t.entries.end()) return {};
    Entry entry = std::move(it->second);
    t.entries.erase(it);
    if (now - entry.recordedAt > kLifetimeMs) return {};
    return entry.verdict;
}

} // namespace krb
