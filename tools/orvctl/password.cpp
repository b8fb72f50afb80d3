#include "password.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace {

enum class Line { kRead, kTooLong, kError };

// The terminal whose echo is off, and how to put it back: a signal handler reads these.
int g_tty = -1;
termios g_saved{};
volatile std::sig_atomic_t g_stopped = 0;

int const kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction g_previous[std::size(kSignals)];

// Echo comes back before the signal ends or stops the process. The signal is blocked while
// its handler runs, so raising it again takes effect (with the default action) on return.
extern "C" void RestoreEchoOnSignal(int sig) {
    int savedErrno = errno;
    tcsetattr(g_tty, TCSAFLUSH, &g_saved);
    if (sig == SIGTSTP) g_stopped = 1;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    errno = savedErrno;
}

// While it lives, the terminal does not echo.
class EchoOff {
public:
    explicit EchoOff(int tty) {
        if (tcgetattr(tty, &g_saved) != 0) return;
        g_tty = tty;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], nullptr, &g_previous[i]);
        arm();
    }
    ~EchoOff() {
        if (g_tty < 0) return;
        tcsetattr(g_tty, TCSAFLUSH, &g_saved);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &g_previous[i], nullptr);
        g_tty = -1;
    }
    EchoOff(EchoOff const&) = delete;
    EchoOff& operator=(EchoOff const&) = delete;

    // Again after the process was stopped and continued: the handler put echo back.
    void arm() {
        if (g_tty < 0) return;
        struct sigaction action {};
        action.sa_handler = RestoreEchoOnSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            if (g_previous[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
        termios quiet = g_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(g_tty, TCSAFLUSH, &quiet);
    }
};

void Write(int fd, char const* text, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// One line from `fd` without its end, a byte at a time so nothing after it is consumed.
// `interrupted` runs when a signal broke the read; the read then goes on.
template <class OnInterrupt> Line ReadLine(int fd, Password& out, OnInterrupt interrupted) {
    for (;;) {
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            interrupted();
            continue;
        }
        if (n < 0) return Line::kError;
        if (n == 0 || c == '\n') break;
        if (!out.append(c)) return Line::kTooLong;
    }
    // A line ended the DOS way: the "\r" is not part of the password.
    if (out.size() > 0 && out.c_str()[out.size() - 1] == '\r') out.dropLast();
    return Line::kRead;
}

bool Report(Line result, char const* from, int error) {
    if (result == Line::kRead) return true;
    if (result == Line::kTooLong)
        std::fprintf(stderr, "orvctl: the password from %s is longer than %zu bytes\n", from,
                     Password::kMaxLength);
    else
        std::fprintf(stderr, "orvctl: cannot read the password from %s: %s\n", from,
                     std::strerror(error));
    return false;
}

bool FromDescriptor(PasswordSource const& source, Password& out) {
    int const fd = source.fd;
    if (fcntl(fd, F_GETFD) < 0) {
        std::fprintf(stderr, "orvctl: %s %d: not an open descriptor\n", source.option, fd);
        return false;
    }
    Line result = ReadLine(fd, out, [] {});
    return Report(result, "the descriptor", errno);
}

bool FromTerminal(char const* prompt, Password& out) {
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return true; // no terminal to ask: no password
    Line result;
    int error = 0;
    {
        // Echo goes off before the prompt shows: whatever is typed after it stays unseen.
        EchoOff quiet(tty);
        Write(tty, prompt, std::strlen(prompt));
        result = ReadLine(tty, out, [&quiet] {
            if (g_stopped) {
                g_stopped = 0;
                quiet.arm();
            }
        });
        error = errno;
    }
    Write(tty, "\n", 1);
    ::close(tty);
    return Report(result, "the terminal", error);
}

} // namespace

bool Password::append(char c) {
    if (m_size >= kMaxLength) return false;
    m_text[m_size++] = c;
    return true;
}

void Password::dropLast() {
    if (m_size > 0) m_text[--m_size] = 0;
}

void Password::wipe() {
    explicit_bzero(m_text, sizeof m_text);
    m_size = 0;
}

bool ReadPassword(PasswordSource const& source, Password& out) {
    out.wipe();
    bool ok = source.fd >= 0 ? FromDescriptor(source, out) : FromTerminal(source.prompt, out);
    if (ok && out.empty()) {
        std::fprintf(stderr, "orvctl: no password given\n");
        ok = false;
    }
    if (!ok) out.wipe();
    return ok;
}
