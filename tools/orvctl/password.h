#pragma once
// The one way a command gets a password: one line from a descriptor, else a prompt on the
// terminal without echo. Never from the command line, the environment or a file name given
// on it; never echoed or logged; the memory it was held in is wiped.
#include <cstddef>

class Password {
public:
    static constexpr std::size_t kMaxLength = 1024;

    Password() = default;
    ~Password() { wipe(); }
    Password(Password const&) = delete;
    Password& operator=(Password const&) = delete;

    char const* c_str() const { return m_text; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // False when the password would grow beyond kMaxLength.
    bool append(char c);
    void dropLast();
    void wipe();

private:
    char m_text[kMaxLength + 1] = {};
    std::size_t m_size = 0;
};

struct PasswordSource {
    int fd = -1;                          // the descriptor option's N
    char const* option = "--password-fd"; // that option, for messages
    char const* prompt = "Password: ";
};

// Reads the password from the descriptor, else the terminal. False, with the reason on stderr, when
// there is none or it cannot be read; `out` is then empty.
bool ReadPassword(PasswordSource const& source, Password& out);
