/*
 * Supplies the shared logging for CServiceControl operations. OperationLog builds its tag once and
 * logs entry and exit around its own lifetime. RecordLastError turns the thread's last error into
 * a status entry and a logged message.
 */
#include "services/service_log.h"

#include "platform/machine/winsvc.h"
#include "platform/win/lasterror.h"
#include "platform/win/message.h"
#include "runtime/log.h"

namespace services {

OperationLog::OperationLog(char const* operation)
    : m_tag(std::string("CServiceControl::") + operation) {
    LogDebug(m_tag.c_str(), "Entering");
}

OperationLog::~OperationLog() {
    LogDebug(m_tag.c_str(), "Exiting");
}

void RecordLastError(OrvStatus& status, char const* tag, char const* text,
                     OrvString const& detail) {
    // Read first, before any other call can overwrite the thread's last error.
    DWORD code = GetLastError();
    // Zero means the failure left no code, so ERROR_SERVICE_REQUEST_TIMEOUT is used instead and
    // the status still reports an error.
    if (code == 0) code = ERROR_SERVICE_REQUEST_TIMEOUT;
    status.isWin32Error(code);
    status.appendText(OrvString(text), detail);
    // A null message is logged as empty text.
    char const* message = SystemMessageText(code);
    LogError(tag, "%s %s: %lu %s", text, N(detail), static_cast<unsigned long>(code),
             message ? message : "");
}

} // namespace services
