/*
 * Runs the built orvctl as a child process for the tests and checks what it did. OrvctlProcess
 * forks the child in its constructor, with stdout and stderr sent to orvctl.out and orvctl.err in
 * the given directory. wait reaps the child and reads both files back into an Outcome, and
 * RunOrvctl pairs the two for one run. RunOrvctlCases and RunOrvctlSteps feed tables of runs
 * through RunOrvctl; the second puts a Lines pipe of passwords in place of each "FD" argument.
 * Each run truncates the same two files, so runs in one directory must not overlap.
 */
#include "orvctl_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's environment is built from this list rather than inherited, so that one variable can
// be swapped out.
extern char** environ;

namespace {

// Reads the file as raw bytes. A file that could not be opened yields an empty string.
std::string Slurp(std::filesystem::path const& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

OrvctlProcess::OrvctlProcess(std::filesystem::path const& dir, std::vector<std::string> const& args,
                             std::string const& terminal)
    : m_out(dir / "orvctl.out"), m_err(dir / "orvctl.err") {
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> env;
    // The 16 characters cover "ORVCTL_PASSWORD=" including the '=', so only that exact variable is
    // dropped, not longer names that share its prefix.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ORVCTL_PASSWORD=", 16) != 0) env.emplace_back(*e);
    // A password in the environment is never used: every child has one to ignore.
    env.emplace_back("ORVCTL_PASSWORD=From-The-Environment-1");
    // These pointers point into `args` and `env`. Both live on in the parent and are copied into
    // the child by fork, so the pointers stay valid up to execve.
    std::vector<char*> argv{const_cast<char*>(ORVCTL_BINARY)};
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string out = m_out.string(), err = m_err.string();

    // The parent returns here; so does a failed fork, which leaves m_pid at -1. Only the child
    // goes on.
    m_pid = fork();
    if (m_pid != 0) return;
    // A new session has no controlling terminal, so the child cannot touch the test's own
    // terminal, and the open below can give it one.
    setsid();
    // Opened by a session leader without O_NOCTTY, a terminal becomes the controlling one.
    if (!terminal.empty() && open(terminal.c_str(), O_RDWR) < 0) _exit(120);
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
    // execve returns only on failure. _exit then skips the atexit handlers and stdio buffers that
    // fork copied from the test.
    execve(argv[0], argv.data(), envp.data());
    _exit(122);
}

// Kills and reaps a child that wait never reaped, for example after an assertion returned early.
// After wait, m_pid is -1 and nothing happens here.
OrvctlProcess::~OrvctlProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

Outcome OrvctlProcess::wait() {
    Outcome outcome;
    int status = 0;
    // The wait is retried only when a signal interrupts it.
    while (m_pid > 0 && waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Once the child is reaped, its pid may be reused, so the destructor must not kill it.
    m_pid = -1;
    // When a signal ends the child, exitCode stays -1 and signal holds the number, for example 9
    // for SIGKILL.
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.out = Slurp(m_out);
    outcome.err = Slurp(m_err);
    return outcome;
}

Outcome RunOrvctl(std::filesystem::path const& dir, std::vector<std::string> const& args) {
    return OrvctlProcess(dir, args).wait();
}

RefusingPort::RefusingPort() {
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
    // Without listen, connections to it are refused. If any step fails, m_port stays 0.
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (m_socket >= 0) close(m_socket);
}

void RunOrvctlCases(std::filesystem::path const& dir, std::vector<OrvctlCase> const& cases) {
    for (auto const& c : cases) {
        std::string line;
        for (auto const& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        Outcome run = RunOrvctl(dir, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // An empty `out` matches any stdout, so such rows check only the exit code.
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
}

Lines::Lines(std::vector<std::string> const& lines) {
    int fds[2];
    // If pipe fails, m_fd stays -1 and fd() gives "-1".
    if (pipe(fds) != 0) return;
    for (auto const& line : lines) {
        std::string text = line + "\n";
        // Every line is written before the run starts, so all of them must fit in the pipe's
        // buffer. A short write stops at that line. Closing the write end lets the reader see end
        // of file after the last line.
        if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) break;
    }
    close(fds[1]);
    m_fd = fds[0];
}

Lines::~Lines() {
    if (m_fd >= 0) close(m_fd);
}

void RunOrvctlSteps(std::filesystem::path const& dir, std::vector<OrvctlStep> const& steps) {
    for (OrvctlStep const& s : steps) {
        Lines lines(s.passwords);
        std::vector<std::string> args;
        std::string line;
        for (auto const& a : s.args) {
            // Only an argument that is exactly "FD" is replaced. The trace line keeps "FD" rather
            // than the number.
            args.push_back(a == "FD" ? lines.fd() : a);
            line += a + " ";
        }
        SCOPED_TRACE(line);
        Outcome o = RunOrvctl(dir, args);
        EXPECT_EQ(o.exitCode, s.exitCode) << o.err;
        EXPECT_NE(o.out.find(s.out), std::string::npos) << o.out;
        if (s.exitCode == 2) {
            EXPECT_NE(o.err, "") << "a failure says why";
        }
        // Neither stdout nor stderr may contain any password the step was given.
        for (auto const& p : s.passwords)
            EXPECT_EQ((o.out + o.err).find(p), std::string::npos) << "a password was shown";
    }
}
