#pragma once
// COM initialisation for the threads that do directory work: once per thread (OrvThread), or
// once for the whole process (InitComTopLevel), after which per-thread handling stops.
#include <orvlib/wintypes.h>

class OrvThread {
public:
    OrvThread();
    virtual ~OrvThread() = default;

    // Initialises COM (multithreaded) on the calling thread's first call; later calls and all
    // calls after InitComTopLevel return 0.
    static HRESULT InitComEx(char const* name);
    // The calling thread's state, created on its first call; null when no slot is available.
    static OrvThread* current(bool create);
    // Deletes the calling thread's state and frees the slot (shutdown).
    static void releaseSlot();

    bool comInitialised = false;
    DWORD processId;
    DWORD threadId;
    // Whether CoInitializeEx succeeded and so must be balanced by CoUninitialize.
    bool comNeedsUninit = false;
};

HRESULT InitComTopLevel(char const* name);
void UninitCom();
bool IsTopLevelCom();
