// The one password reader: a line from a descriptor, a prompt on the terminal without echo
// that puts echo back however it ends, and never a password from the command line.
#include "orvctl_process.h"
#include "password.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The rest of what a pipe holds once its writing end is closed.
std::string Rest(int fd) {
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

std::vector<std::string> JoinArgs(RefusingPort const& port, std::vector<std::string> more) {
    std::vector<std::string> args{"join",   port.url(), "--domain", "corp.example.test",
                                  "--user", "admin"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// What the terminal's other side shows until `until` appears (or the child gave up).
std::string ReadUntil(int master, std::string const& until) {
    std::string seen;
    char buf[256];
    while (seen.find(until) == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        // Only a guard against a hang: a working child prompts at once.
        if (poll(&p, 1, 30000) <= 0) break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    return seen;
}

std::string Drain(int master) {
    std::string seen;
    char buf[256];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    return seen;
}

bool Echoes(int tty) {
    termios t{};
    return tcgetattr(tty, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

} // namespace

TEST(PasswordReader, ReadsOneLineFromADescriptorAndNoMore) {
    struct Case {
        char const* name;
        std::string input;
        bool ok;
        std::string password;
        char const* rest; // left in the pipe for whoever reads next
    };
    std::string const longest(Password::kMaxLength, 'x');
    Case const cases[] = {
        {"a line", "s3cret\nnext line\n", true, "s3cret", "next line\n"},
        {"a DOS line", "s3cret\r\nnext", true, "s3cret", "next"},
        {"no line end", "s3cret", true, "s3cret", ""},
        {"spaces kept", " s3 cret \n", true, " s3 cret ", ""},
        {"the longest", longest + "\n", true, longest, ""},
        {"too long", longest + "x\n", false, "", "\n"},
        {"an empty line", "\ns3cret\n", false, "", "s3cret\n"},
        {"nothing", "", false, "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()),
                  static_cast<ssize_t>(c.input.size()));
        close(fds[1]);
        PasswordSource source;
        source.fd = fds[0];
        Password password;
        EXPECT_EQ(ReadPassword(source, password), c.ok);
        EXPECT_EQ(std::string(password.c_str(), password.size()), c.password);
        EXPECT_EQ(Rest(fds[0]), c.rest);
        close(fds[0]);
    }
}

TEST(PasswordReader, RefusesADescriptorThatIsNotOpen) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    close(fds[1]);
    PasswordSource source;
    source.fd = fds[0];
    Password password;
    EXPECT_FALSE(ReadPassword(source, password));
}

// Join against a port that refuses: getting as far as the bind shows the password was read.
TEST(OrvctlPassword, JoinReadsItFromTheDescriptorItIsGiven) {
    TempState state;
    RefusingPort port;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "s3cret\n", 7), 7);
    close(fds[1]);
    struct Case {
        char const* name;
        std::vector<std::string> more;
        char const* err;
    };
    Case const cases[] = {
        {"no source, no terminal", {}, "orvctl: no password given"},
        {"--password-fd", {"--password-fd", std::to_string(fds[0])}, "cannot bind at"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = RunOrvctl(state.Root(), JoinArgs(port, c.more));
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
    close(fds[0]);
}

TEST(OrvctlPassword, OneOnTheCommandLineIsRefusedAndNotRepeated) {
    TempState state;
    RefusingPort port;
    std::vector<std::string> const cases[] = {
        {"--password", "s3cret"},
        {"--password=s3cret"},
        {"s3cret"},
        {"-p", "s3cret"},
    };
    for (auto const& more : cases) {
        SCOPED_TRACE(more.back());
        Outcome o = RunOrvctl(state.Root(), JoinArgs(port, more));
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find("never taken from the command line"), std::string::npos) << o.err;
        EXPECT_EQ((o.out + o.err).find("s3cret"), std::string::npos) << o.err;
    }
}

// The prompt on a terminal: echo off while it waits, on again however it ends.
TEST(OrvctlPassword, ThePromptDoesNotEchoAndPutsEchoBack) {
    TempState state;
    RefusingPort port;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string terminal = ptsname(master);
    // Held open so the terminal's modes can still be read after the child is gone.
    int tty = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    ASSERT_TRUE(Echoes(tty));

    struct Case {
        char const* name;
        bool interrupt; // Ctrl-C at the prompt, else the password typed
    };
    for (Case const c : {Case{"typed", false}, Case{"interrupted", true}}) {
        SCOPED_TRACE(c.name);
        OrvctlProcess child(state.Root(), JoinArgs(port, {}), terminal);
        std::string shown = ReadUntil(master, "Password: ");
        ASSERT_NE(shown.find("Password: "), std::string::npos) << shown;
        EXPECT_FALSE(Echoes(tty));
        if (c.interrupt)
            kill(child.pid(), SIGINT);
        else
            ASSERT_EQ(write(master, "s3cret\n", 7), 7);
        Outcome o = child.wait();
        shown += Drain(master);
        if (c.interrupt) {
            EXPECT_EQ(o.signal, SIGINT);
        } else {
            EXPECT_EQ(o.exitCode, 2);
            EXPECT_NE(o.err.find("cannot bind at"), std::string::npos) << o.err;
        }
        EXPECT_EQ((shown + o.out + o.err).find("s3cret"), std::string::npos) << shown;
        EXPECT_TRUE(Echoes(tty));
    }
    close(tty);
    close(master);
}
