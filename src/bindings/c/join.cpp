// The C functions that choose the machine's directory.
#include <orvlib/join.h>

#include "platform/wiring/join.h"

#include <cstdio>
#include <string>

namespace {

int Report(int code, std::string const& text, char* message, size_t size) {
    if (message && size) std::snprintf(message, size, "%s", text.c_str());
    return code;
}

} // namespace

extern "C" int orvlib_join_domain(char const* url, char const* domain, char const* account,
                                  char const* password, char const* caCertFile, char* message,
                                  size_t messageSize) {
    std::string text;
    int code = wiring::JoinDomain(url, domain, account, password, caCertFile, text);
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
