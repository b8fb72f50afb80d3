/*
 * Turns the Log* calls into lines appended to one file. LogAt drops a call below the level that
 * readLevel stored, before any formatting. Format expands the printf arguments, and write stamps,
 * escapes and appends the line under the mutex. initialize must run first: until then the level
 * stays -1, enabled() is false for every level, and nothing is written. chooseFile picks fileName
 * only when the level read is above 0.
 */
#include "runtime/log.h"

#include "platform/machine/registry.h"
#include "platform/machine/state_dir.h"
#include "platform/win/ascii.h"
#include "platform/win/clock.h"
#include "platform/win/codepage.h"
#include "platform/win/lasterror.h"
#include "platform/win/no_destructor.h"
#include "platform/win/private_file.h"
#include "platform/win/winerror.h"
#include "runtime/call_context.h"
#include "runtime/registry_key.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

char const kSettingsKey[] = "Software\\Velcor Systems, Inc.\\TESK\\SystemSettings";
char const kLogFile[] = "orvlib.log";

// Never through a symbolic link, never a FIFO or device planted there, never a log another
// user owns, and only its owner may read it.
int OpenForAppend(char const* path) {
    return OpenPrivateFileForAppend(path);
}

// The private state directory, or "" when there is none.
std::string StateDirectory() {
    std::string dir;
    // A nonzero result from GetStateDirectory yields "", which chooseFile skips as a candidate.
    return GetStateDirectory(dir) == 0 ? dir : std::string();
}

// Control characters (C0, DEL and the C1 range of UTF-8) as "\xNN", so that logged text
// cannot end a line early or forge one.
std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char hex[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Zero past the end, so a trailing lone 0xC2 is copied unchanged.
        auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", next);
            out += hex;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

__attribute__((format(printf, 1, 0))) std::string Format(char const* format, va_list args) {
    if (format == nullptr) return {};
    va_list copy;
    // vsnprintf consumes the va_list it is given. The measuring pass therefore uses a copy, and
    // `args` stays usable for the second pass.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    // E.g. a 600-character result: n=600 does not fit in 512, so a 601-byte buffer leaves room for
    // the terminator and is then cut back to 600.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

__attribute__((format(printf, 4, 0))) void
LogAt(int level, char const* levelName, char const* function, char const* format, va_list args) {
    OrvLog& log = OrvLog::instance();
    // Checked before Format, so a disabled level never pays for formatting.
    if (!log.enabled(level)) return;
    log.write(levelName, function, Format(format, args));
}

} // namespace

OrvLog& OrvLog::instance() {
    static NoDestructor<OrvLog> log; // logs until the very end of unload
    return *log;
}

OrvLog::OrvLog() = default;

void OrvLog::initialize(OrvString const& path) {
    readLevel();
    if (level.load() > 0) chooseFile(path);
}

void OrvLog::readLevel() {
    RegistryKey key;
    // When the key cannot be opened, the level keeps its current value (-1 on first read), which
    // counts as off.
    if (!key.open(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ)) return;
    std::string value;
    if (!key.getString("Debug_Orvlib", value)) {
        // Only an absent value is created; one of another type is left as it is.
        if (key.lastError == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) {
            RegistryKey writable;
            if (writable.open(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_WRITE))
                writable.setString("Debug_Orvlib", "No");
        }
        return;
    }
    // Any unrecognised string, including the "No" written above, leaves 0 (off). "Yes" is treated
    // as WARNING.
    int found = 0;
    if (AsciiIEquals(value, "DEBUG"))
        found = 4;
    else if (AsciiIEquals(value, "INFO"))
        found = 3;
    else if (AsciiIEquals(value, "WARNING") || AsciiIEquals(value, "Yes"))
        found = 2;
    else if (AsciiIEquals(value, "ERROR"))
        found = 1;
    level.store(found);
}

void OrvLog::chooseFile(OrvString const& path) {
    std::string const state = StateDirectory();
    // Tried in order: the caller's path, the state directory's file, then `directory` joined to
    // the name with no separator added, so `directory` must end in one.
    std::string candidates[] = {
        std::string(static_cast<char const*>(path)),
        state.empty() ? std::string() : state + "/" + kLogFile,
        std::string(static_cast<char const*>(directory)) + kLogFile,
    };
    MutexGuard guard(mutex);
    // If no candidate opens, lines go to the bare name, relative to the working directory.
    fileName = kLogFile;
    for (auto const& candidate : candidates) {
        if (candidate.empty()) continue;
        int fd = OpenForAppend(candidate.c_str());
        if (fd < 0) continue;
        // The open only probes that the file is usable; write reopens it for every line.
        close(fd);
        fileName = candidate.c_str();
        break;
    }
}

void OrvLog::write(char const* levelName, char const* function, std::string const& message) {
    // Callers often log between a failed call and reading its error: keep it for them.
    DWORD lastError = GetLastError();
    std::string text = WideToAnsi(AnsiToWide(message));
    MutexGuard guard(mutex);
    // Opened and closed per line, so lines of several processes sharing the file stay whole.
    int fd = OpenForAppend(static_cast<char const*>(fileName));
    if (fd >= 0) {
        SYSTEMTIME st{};
        GetLocalTime(&st);
        char stamp[64];
        // Month-day-year, then time with milliseconds after a third colon.
        std::snprintf(stamp, sizeof stamp, "%02d-%02d-%d %02d:%02d:%02d:%03d", st.wMonth, st.wDay,
                      st.wYear, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
        OrvCallContext const* context = OrvCallContext::current();
        std::string line = std::string(stamp) + ":" + levelName + ":" +
                           EscapeControls(context ? context->tag : std::string("OpenContext")) +
                           ":" + EscapeControls(function ? function : "") + ":" +
                           EscapeControls(text) + "\n";
        std::size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            // An interrupted write is retried. A short write continues from where it stopped. An
            // error or zero-byte write abandons the rest of the line.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    SetLastError(lastError);
}

void LogDebug(char const* function, char const* format, ...) {
    va_list args;
    va_start(args, format);
    LogAt(4, "DEBUG", function, format, args);
    va_end(args);
}

void LogInfo(char const* function, char const* format, ...) {
    va_list args;
    va_start(args, format);
    LogAt(3, "INFO", function, format, args);
    va_end(args);
}

void LogInfo(char const* format, ...) {
    va_list args;
    va_start(args, format);
    LogAt(3, "INFO", "", format, args);
    va_end(args);
}

void LogWarning(char const* function, char const* format, ...) {
    va_list args;
    va_start(args, format);
    LogAt(2, "WARNING", function, format, args);
    va_end(args);
}

void LogError(char const* function, char const* format, ...) {
    va_list args;
    va_start(args, format);
    LogAt(1, "ERROR", function, format, args);
    va_end(args);
}

void LogTime(unsigned long& mark, char const* function, char const* format, ...) {
    // Checked here as well, so `mark` is left untouched when INFO lines are off.
    if (!OrvLog::instance().enabled(3)) return;
    va_list args;
    va_start(args, format);
    LogAt(3, "INFO", function, format, args);
    va_end(args);
    mark = GetTickCount();
}

void LogStatus(char const* function, OrvStatus const& status, char16_t const* message) {
    OrvLog& log = OrvLog::instance();
    // Nothing is built when even ERROR is off or the status holds no error.
    if (!log.enabled(1) || !status.isError()) return;
    std::string text = WideToAnsi(message ? message : u"");
    for (unsigned i = 0; i < status.entries(); ++i) {
        OrvRecord const& r = status.index(i);
        auto field = [&](char const* label, OrvString const& value) {
            text += std::string(":") + label;
            // An empty value adds only its label, e.g. ":Location" with nothing after it.
            if (value.length() > 0) text += std::string(":") + static_cast<char const*>(value);
        };
        field("Error Key", r.getKeyString());
        field("Location", r.getValueString());
        field("Details", r.getMsgString());
        char code[16];
        // Uppercase hex, e.g. code 255 is written as "0xFF".
        std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(r.getCode()));
        text += std::string(":Error Code:") + code;
    }
    log.write("ERROR", function, text);
}

unsigned long InitLogTime() {
    return GetTickCount();
}

bool IsLog() {
    // True only once readLevel stored 1 or more; both -1 (not read) and 0 count as off.
    return OrvLog::instance().level.load() > 0;
}
