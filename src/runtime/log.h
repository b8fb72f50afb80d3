#pragma once
// The diagnostic log. Lines are written only when the registry value "Debug_Orvlib" switches
// logging on; below the line's level nothing is formatted.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/wintypes.h>

#include "platform/win/annotated_mutex.h"

#include <atomic>
#include <string>

using HANDLE = void*;
template <class T> class NoDestructor;

class OrvLog {
public:
    static OrvLog& instance();

    // Reads the level from the registry and, when it allows logging, chooses the file among
    // `path`, the private state directory's "orvlib.log" and the current directory's.
    void initialize(OrvString const& path);
    bool enabled(int atLeast) const { return level.load(std::memory_order_relaxed) >= atLeast; }
    // One line of timestamp, level, tag, function and message, ":" between, controls escaped.
    void write(char const* levelName, char const* function, std::string const& message);

    // -1 not yet read, 0 off, 1 ERROR, 2 WARNING, 3 INFO, 4 DEBUG.
    std::atomic<int> level{-1};
    Mutex mutex; // one line at a time, and the file name
    OrvString fileName GUARDED_BY(mutex);
    OrvString directory;

private:
    friend class NoDestructor<OrvLog>;
    OrvLog();
    void readLevel();
    void chooseFile(OrvString const& path);
};

#define ORV_LOG_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

void LogDebug(char const* function, char const* format, ...) ORV_LOG_FORMAT(2, 3);
void LogInfo(char const* function, char const* format, ...) ORV_LOG_FORMAT(2, 3);
void LogInfo(char const* format, ...) ORV_LOG_FORMAT(1, 2);
void LogWarning(char const* function, char const* format, ...) ORV_LOG_FORMAT(2, 3);
void LogError(char const* function, char const* format, ...) ORV_LOG_FORMAT(2, 3);
// An INFO line; afterwards `mark` holds the current tick count.
void LogTime(unsigned long& mark, char const* function, char const* format, ...)
    ORV_LOG_FORMAT(3, 4);
// One ERROR line for a status in error, with every error record.
void LogStatus(char const* function, OrvStatus const& status, char16_t const* message);
unsigned long InitLogTime();
bool IsLog();
