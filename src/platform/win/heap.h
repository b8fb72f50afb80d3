#pragma once
// The process heap: GetProcessHeap, HeapAlloc, HeapReAlloc, HeapFree. There is one heap; a
// block remembers its size so HeapReAlloc can zero what it adds.
#include <orvlib/wintypes.h>

#include <cstddef>

using HANDLE = void*;

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

HANDLE GetProcessHeap();
// Null when out of memory or `heap` is not the process heap.
void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes);
// Null (the block left as it was) when it cannot grow.
void* HeapReAlloc(HANDLE heap, DWORD flags, void* mem, std::size_t bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void* mem);
std::size_t HeapSize(HANDLE heap, DWORD flags, void const* mem);
