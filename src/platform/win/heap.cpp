/*
 * Provides a single process heap over malloc. Each block has a 16-byte header holding the
 * requested size, and callers get the address just past it. HeapAlloc writes the header,
 * HeapReAlloc reads it to zero only the added bytes, HeapSize returns it, and HeapFree steps back
 * over it before freeing. The handle is the address of a private int, and each of these four calls
 * refuses any other handle with ERROR_INVALID_HANDLE.
 */
#include "platform/win/heap.h"

#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The header keeps the block's size; 16 bytes keep the caller's memory aligned for any type.
constexpr std::size_t kHeader = 16;

int g_processHeap;

bool IsProcessHeap(HANDLE heap) {
    if (heap == &g_processHeap) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

std::size_t& SizeOf(void* block) {
    return *static_cast<std::size_t*>(block);
}

} // namespace

HANDLE GetProcessHeap() {
    return &g_processHeap;
}

void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes) {
    if (!IsProcessHeap(heap)) return nullptr;
    void* block =
        (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, kHeader + bytes) : std::malloc(kHeader + bytes);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SizeOf(block) = bytes;
    return static_cast<BYTE*>(block) + kHeader;
}

void* HeapReAlloc(HANDLE heap, DWORD flags, void* mem, std::size_t bytes) {
    if (!IsProcessHeap(heap)) return nullptr;
    if (!mem) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* old = static_cast<BYTE*>(mem) - kHeader;
    std::size_t oldSize = SizeOf(old);
    // When realloc fails it leaves the old block untouched, so the caller's pointer and header
    // stay as they were.
    void* block = std::realloc(old, kHeader + bytes);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SizeOf(block) = bytes;
    BYTE* data = static_cast<BYTE*>(block) + kHeader;
    // Growing from 10 bytes to 24 with HEAP_ZERO_MEMORY clears bytes 10..23; shrinking clears
    // nothing.
    if ((flags & HEAP_ZERO_MEMORY) && bytes > oldSize)
        std::memset(data + oldSize, 0, bytes - oldSize);
    return data;
}

BOOL HeapFree(HANDLE heap, DWORD, void* mem) {
    if (!IsProcessHeap(heap)) return FALSE;
    if (mem) std::free(static_cast<BYTE*>(mem) - kHeader);
    return TRUE;
}

std::size_t HeapSize(HANDLE heap, DWORD, void const* mem) {
    if (!IsProcessHeap(heap) || !mem) return static_cast<std::size_t>(-1);
    return *reinterpret_cast<std::size_t const*>(static_cast<BYTE const*>(mem) - kHeader);
}
