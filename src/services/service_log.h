#pragma once
// What every operation of CServiceControl shares: its "Entering" / "Exiting" lines, and a
// platform failure recorded with the text of the step that failed.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

#include <string>

namespace services {

// Logs "Entering" now and "Exiting" when the operation returns, under "CServiceControl::" +
// the operation's name.
class OperationLog {
public:
    explicit OperationLog(char const* operation);
    ~OperationLog();
    OperationLog(OperationLog const&) = delete;
    OperationLog& operator=(OperationLog const&) = delete;
    char const* tag() const { return m_tag.c_str(); }

private:
    std::string m_tag;
};

// Records the calling thread's last error with `text` and `detail`, and logs the platform's
// message for it. A failure that left no error code is still a failure: 1053 stands for it.
void RecordLastError(OrvStatus& status, char const* tag, char const* text, OrvString const& detail);

// The narrow (UTF-8) text of a string, for "%s" in log formats.
inline char const* N(OrvString const& s) {
    return static_cast<char const*>(s);
}

} // namespace services
