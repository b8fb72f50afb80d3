#include "runtime/thread_slots.h"

std::atomic<DWORD> s_AuthTlsIndex{TLS_OUT_OF_INDEXES};
std::atomic<DWORD> s_GroupChangesTlsIndex{TLS_OUT_OF_INDEXES};
std::atomic<DWORD> s_ContextTlsIndex{TLS_OUT_OF_INDEXES};
std::atomic<DWORD> s_ComTlsIndex{TLS_OUT_OF_INDEXES};
