#pragma once
// How the accepting side of a handshake checks a response: it hands the challenge and the
// client's NTLMv2 response to the account's directory, as a member server passes a logon to
// its domain controller. The directory checks it against the NT hash it holds; neither the
// password nor the hash ever reaches the accepting side.
#include <cstdint>
#include <string>
#include <vector>

namespace ntlm {

struct LogonRequest {
    std::u16string domain; // as the client sent it: NetBIOS or DNS name, possibly empty
    std::u16string user;
    uint8_t serverChallenge[8] = {0};
    std::string ntResponse; // NTProofStr followed by the client's blob
};

struct LogonResult {
    std::vector<uint8_t> userSid;                // binary SID
    std::vector<std::vector<uint8_t>> groupSids; // binary SIDs
};

enum class LogonStatus {
    Success,
    WrongPassword,
    NoSuchUser,
    AccountDisabled,
    AccountLocked,
    Unavailable
};

class AccountSource {
public:
    virtual ~AccountSource() = default;
    virtual LogonStatus validateNtlmLogon(LogonRequest const& request, LogonResult& out) = 0;
};

// The check a directory makes with the account's NT hash (constant time).
bool CheckNtlmV2Response(uint8_t const (&ntHash)[16], LogonRequest const& request);

} // namespace ntlm
