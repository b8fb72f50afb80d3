// orvctl join URL --domain DNS --user ACCOUNT [--ca-cert PEM] [--password-file FILE]
// orvctl join embedded
// The password comes from --password-file, else $ORVCTL_PASSWORD, else a prompt without echo;
// never from the command line.
#include "join.h"

#include <orvlib/join.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: orvctl join URL --domain DNS --user ACCOUNT [--ca-cert PEM] "
                         "[--password-file FILE]\n       orvctl join embedded\n");
    return 2;
}

bool PromptPassword(std::string& out) {
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return false;
    std::fputs("Password: ", tty);
    std::fflush(tty);
    termios saved{};
    bool echoOff = tcgetattr(fileno(tty), &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    char buf[512];
    bool ok = std::fgets(buf, sizeof buf, tty) != nullptr;
    if (echoOff) tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    std::fputs("\n", tty);
    std::fclose(tty);
    if (ok) out = std::string(buf, strcspn(buf, "\r\n"));
    std::memset(buf, 0, sizeof buf);
    return ok;
}

bool ReadPassword(char const* file, std::string& out) {
    if (file) {
        FILE* f = std::fopen(file, "r");
        if (!f) return false;
        char buf[512];
        bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
        std::fclose(f);
        if (ok) out = std::string(buf, strcspn(buf, "\r\n"));
        std::memset(buf, 0, sizeof buf);
        return ok;
    }
    if (char const* env = std::getenv("ORVCTL_PASSWORD")) {
        out = env;
        return true;
    }
    return PromptPassword(out);
}

} // namespace

int JoinCommand(int argc, char** argv) {
    if (argc < 1) return Usage();
    char message[1024] = {};
    if (std::strcmp(argv[0], "embedded") == 0) {
        if (argc != 1) return Usage();
        int rc = orvlib_leave_domain(message, sizeof message);
        std::fprintf(rc ? stderr : stdout, "%s\n", message);
        return rc ? 1 : 0;
    }
    char const* url = argv[0];
    char const *domain = nullptr, *user = nullptr, *ca = nullptr, *passwordFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        char const** target = std::strcmp(argv[i], "--domain") == 0          ? &domain
                              : std::strcmp(argv[i], "--user") == 0          ? &user
                              : std::strcmp(argv[i], "--ca-cert") == 0       ? &ca
                              : std::strcmp(argv[i], "--password-file") == 0 ? &passwordFile
                                                                             : nullptr;
        if (!target || i + 1 >= argc) return Usage();
        *target = argv[++i];
    }
    if (!domain || !user) return Usage();
    std::string password;
    if (!ReadPassword(passwordFile, password) || password.empty()) {
        std::fprintf(stderr, "orvctl: no password given\n");
        return 2;
    }
    int rc = orvlib_join_domain(url, domain, user, password.c_str(), ca, message, sizeof message);
    std::fill(password.begin(), password.end(), '\0');
    std::fprintf(rc ? stderr : stdout, "%s\n", message);
    return rc ? 1 : 0;
}
