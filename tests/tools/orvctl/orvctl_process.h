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
