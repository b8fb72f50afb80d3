// The C functions that choose the machine's directory.
#include <orvlib/join.h>

#include "platform/wiring/join.h"

#include <cstdio>
#include <string>

namespace {

// Returned for flag bits outside the two known ones, before any join work starts.
constexpr int kErrorInvalidFlags = 1004;

// Writes text into message only when a buffer with room is given; snprintf cuts it to size-1
// characters and terminates it. The code is returned unchanged so callers can finish in one step.
int Report(int code, std::string const& text, char* message, size_t size) {
    if (message && size) std::snprintf(message, size, "%s", text.c_str());
    return code;
}

} // namespace

extern "C" int orvlib_join_domain(char const* url, char const* domain, char const* account,
                                  char const* password, char const* caCertFile, char* message,
                                  size_t messageSize) {
    // The short form: no computer name and no flags.
    return orvlib_join_domain_ex(url, domain, account, password, caCertFile, nullptr, 0, message,
                                 messageSize);
}

extern "C" int orvlib_join_domain_ex(char const* url, char const* domain, char const* account,
                                     char const* password, char const* caCertFile,
                                     char const* computerName, unsigned flags, char* message,
                                     size_t messageSize) {
    std::string text;
    // Any unknown bit rejects the whole call, even alongside known bits.
    if (flags & ~(ORVLIB_JOIN_ALLOW_UNVERIFIED_KDC | ORVLIB_JOIN_REUSE_ACCOUNT))
        return Report(kErrorInvalidFlags, "unknown join flags", message, messageSize);
    wiring::JoinOptions options;
    // A null computer name becomes an empty one.
    options.computerName = computerName ? computerName : "";
    options.allowUnverifiedKdc = (flags & ORVLIB_JOIN_ALLOW_UNVERIFIED_KDC) != 0;
    options.reuseAccount = (flags & ORVLIB_JOIN_REUSE_ACCOUNT) != 0;
    int code = wiring::JoinDomain(url, domain, account, password, caCertFile, options, text);
    // The join's own code and text reach the caller unchanged.
    return Report(code, text, message, messageSize);
}

extern "C" int orvlib_leave_domain(char* message, size_t messageSize) {
    std::string text;
    int code = wiring::LeaveDomain(text);
    return Report(code, text, message, messageSize);
}

extern "C" void orvlib_use_joined_directory(void) {
    wiring::UseJoinedDirectory();
}
