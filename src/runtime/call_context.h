#pragma once
// The per-thread call context: which process image and entry point a log line comes from.
#include <orvlib/wintypes.h>

#include <string>

class OrvCallContext {
public:
    // A new context when the thread has none; null for a nested call, which changes nothing.
    static OrvCallContext* open(char const* name);
    // Frees `context` and clears the slot when it is the thread's current context.
    static void close(OrvCallContext* context);
    // The thread's context, or null.
    static OrvCallContext* current();

    std::string name;
    DWORD processId = 0;
    std::string image;
    DWORD threadId = 0;
    std::string tag;
};

// Opens a context for the lifetime of an entry point and closes it on every return.
class OrvCallScope {
public:
    explicit OrvCallScope(char const* name) : m_context(OrvCallContext::open(name)) {}
    ~OrvCallScope() { OrvCallContext::close(m_context); }
    OrvCallScope(OrvCallScope const&) = delete;
    OrvCallScope& operator=(OrvCallScope const&) = delete;

private:
    OrvCallContext* m_context;
};
