#include "runtime/call_context.h"

#include "platform/win/lasterror.h"
#include "platform/win/process.h"
#include "platform/win/winerror.h"
#include "runtime/thread_slots.h"

#include <new>

namespace {

// The file name of the process image. The original split at the last backslash; paths here
// use "/".
std::string ImageName() {
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string image(path, n);
    std::size_t slash = image.find_last_of("/\\");
    return slash == std::string::npos ? image : image.substr(slash + 1);
}

} // namespace

OrvCallContext* OrvCallContext::current() {
    return static_cast<OrvCallContext*>(TlsGetValue(s_ContextTlsIndex));
}

OrvCallContext* OrvCallContext::open(char const* name) {
    DWORD index = s_ContextTlsIndex;
    if (TlsGetValue(index) != nullptr || GetLastError() != ERROR_SUCCESS) return nullptr;
    auto* context = new (std::nothrow) OrvCallContext;
    if (context == nullptr) return nullptr;
    context->name = name ? name : "";
    context->processId = GetCurrentProcessId();
    context->image = ImageName();
    context->threadId = GetCurrentThreadId();
    context->tag = context->image + "." + context->name + "." + std::to_string(context->processId) +
                   "-" + std::to_string(context->threadId);
    if (!TlsSetValue(index, context)) {
        delete context;
        return nullptr;
    }
    return context;
}

void OrvCallContext::close(OrvCallContext* context) {
    if (context == nullptr) return;
    DWORD index = s_ContextTlsIndex;
    void* current = TlsGetValue(index);
    if (current == context) {
        TlsSetValue(index, nullptr);
        delete context;
    } else if (GetLastError() == ERROR_INVALID_PARAMETER) {
        // The slot was freed while the context was open (unload frees it before closing its
        // own context): no other call can hold this context, so free it rather than leak it.
        delete context;
    }
}
