#pragma once
// Per-thread credential pairs (slots s_AuthTlsIndex and s_GroupChangesTlsIndex) and the
// scope object that installs one for the duration of a call.
#include "runtime/thread_slots.h"

#include <orvlib/OrvString.h>

#include <string>

struct OrvCredentials {
    OrvString user;
    OrvString password;
};

// The pair the calling thread holds in `slot`, or null.
OrvCredentials const* ThreadCredentials(std::atomic<DWORD> const& slot);

// Sets `slot` to the pair on construction (allocating the slot if the library's load did not);
// on destruction puts back what the slot held before (nothing, for the usual unnested use)
// and wipes both strings. An empty user and password install nothing, so the call binds as
// it would without them. Credentials given are never dropped: with no slot to be had they
// are kept for the thread beside the slots.
class OrvCredentialScope {
public:
    OrvCredentialScope(std::atomic<DWORD>& slot, OrvString const& user, OrvString const& password);
    ~OrvCredentialScope();
    OrvCredentialScope(OrvCredentialScope const&) = delete;
    OrvCredentialScope& operator=(OrvCredentialScope const&) = delete;

private:
    std::atomic<DWORD>& m_slotVariable;
    DWORD m_slot;
    OrvCredentials* m_pair = nullptr;
    void* m_previous = nullptr;
};

// The user and password handed to the platform: an empty string counts as none (null).
// The pair is copied, so a caller's strings may change (another thread setting an instance's
// credentials) while a bind uses it; the password copy is wiped on destruction.
struct BindCredentials {
    std::u16string userText, passwordText;
    bool hasUser = false, hasPassword = false;
    char const* source = nullptr; // for the log; null when none

    char16_t const* user() const { return hasUser ? userText.c_str() : nullptr; }
    char16_t const* password() const { return hasPassword ? passwordText.c_str() : nullptr; }

    BindCredentials() = default;
    BindCredentials(BindCredentials const&) = default;
    BindCredentials& operator=(BindCredentials const&) = default;
    ~BindCredentials();
};
BindCredentials FromPair(OrvString const& user, OrvString const& password, char const* source);
