// The member-enumeration chunk size from the registry.
#include "directory/members.h"

#include "runtime/log.h"
#include "platform/win/winerror.h"
#include "runtime/registry_key.h"

#include <atomic>

namespace {

char const kSettingsKey[] = "Software\\Velcor Systems, Inc.\\TESK\\SystemSettings";
char const kChunkValue[] = "Debug_Orvlib_AD_Buffer_SizeEx";
// The buffer one fetch fills holds 100 members.
constexpr int kMaxChunk = 100;

std::atomic<int> s_chunkSize{-1};

int ReadChunkSize() {
    RegistryKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ | KEY_WRITE)) return kMaxChunk;
    DWORD stored = 0;
    int chunk = kMaxChunk;
    bool write = true;
    if (key.getDword(kChunkValue, stored)) {
        int value = static_cast<int>(stored);
        chunk = value < 1 ? 1 : value > kMaxChunk ? kMaxChunk : value;
        write = chunk != value;
    } else if (key.lastError != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) {
        // A value of another type is left as it is.
        write = false;
    }
    if (write && !key.setDword(kChunkValue, static_cast<DWORD>(chunk)))
        LogWarning("MemberChunkSize", "Cannot write %s: %ld", kChunkValue,
                   static_cast<long>(key.lastError));
    return chunk;
}

} // namespace

int MemberChunkSize() {
    int chunk = s_chunkSize.load(std::memory_order_acquire);
    if (chunk > 0) return chunk;
    // Read outside any lock; threads racing here read and write the same value.
    chunk = ReadChunkSize();
    int unset = -1;
    if (!s_chunkSize.compare_exchange_strong(unset, chunk, std::memory_order_acq_rel)) return unset;
    return chunk;
}

void ResetMemberChunkSize() {
    s_chunkSize.store(-1, std::memory_order_release);
}
