#pragma once
// The built orvctl run as a child process: in its own session, stdin empty, stdout and stderr
// captured, and a password in $ORVCTL_PASSWORD that it must ignore. The environment's
// ORVLIB_HOME (a TempState) is its state.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct Outcome {
    int exitCode = -1; // -1 when a signal ended it
    int signal = 0;
    std::string out, err;
};

class OrvctlProcess {
public:
    // `terminal`: a terminal device to make the child's controlling terminal, or empty.
    OrvctlProcess(std::filesystem::path const& dir, std::vector<std::string> const& args,
                  std::string const& terminal = {});
    ~OrvctlProcess();
    OrvctlProcess(OrvctlProcess const&) = delete;
    OrvctlProcess& operator=(OrvctlProcess const&) = delete;

    pid_t pid() const { return m_pid; }
    Outcome wait();

private:
    std::filesystem::path m_out, m_err;
    pid_t m_pid = -1;
};

Outcome RunOrvctl(std::filesystem::path const& dir, std::vector<std::string> const& args);

// One row of a table of runs: the arguments, the exit code wanted and a part of stdout.
struct OrvctlCase {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
};
// Runs each row, checking its exit code and output (a failure names the row's arguments).
void RunOrvctlCases(std::filesystem::path const& dir, std::vector<OrvctlCase> const& cases);

// A loopback TCP port that refuses connections (bound, not listening) while the object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(RefusingPort const&) = delete;
    RefusingPort& operator=(RefusingPort const&) = delete;
    std::string url() const { return "ldap://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
};

// A pipe holding one line for each password a run reads, in order; the read end's number is
// what --password-fd names.
class Lines {
public:
    explicit Lines(std::vector<std::string> const& lines);
    ~Lines();
    Lines(Lines const&) = delete;
    Lines& operator=(Lines const&) = delete;
    std::string fd() const { return std::to_string(m_fd); }

private:
    int m_fd = -1;
};

// One run of a table that feeds passwords: "FD" in `args` stands for the run's pipe of
// `passwords`. The run must end with `exitCode` and show `out` on stdout; a failure (2) says
// why on stderr, and no run shows a password it was given.
struct OrvctlStep {
    std::vector<std::string> args;
    std::vector<std::string> passwords;
    int exitCode;
    std::string out;
};
void RunOrvctlSteps(std::filesystem::path const& dir, std::vector<OrvctlStep> const& steps);
