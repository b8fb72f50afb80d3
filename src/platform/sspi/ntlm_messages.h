#pragma once
// NTLM messages in their published wire format (NEGOTIATE, CHALLENGE, AUTHENTICATE). Parsing
// checks every length and offset against the message, so malformed input is refused rather
// than read past.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ntlm {

constexpr uint32_t NTLMSSP_NEGOTIATE_UNICODE = 0x00000001;
constexpr uint32_t NTLMSSP_REQUEST_TARGET = 0x00000004;
constexpr uint32_t NTLMSSP_NEGOTIATE_NTLM = 0x00000200;
constexpr uint32_t NTLMSSP_NEGOTIATE_ALWAYS_SIGN = 0x00008000;
constexpr uint32_t NTLMSSP_TARGET_TYPE_DOMAIN = 0x00010000;
constexpr uint32_t NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY = 0x00080000;
constexpr uint32_t NTLMSSP_NEGOTIATE_TARGET_INFO = 0x00800000;
constexpr uint32_t NTLMSSP_NEGOTIATE_128 = 0x20000000;
constexpr uint32_t NTLMSSP_NEGOTIATE_56 = 0x80000000;

// AV pair ids of the target information.
constexpr uint16_t MsvAvEOL = 0, MsvAvNbComputerName = 1, MsvAvNbDomainName = 2,
                   MsvAvDnsComputerName = 3, MsvAvDnsDomainName = 4, MsvAvTimestamp = 7;

struct NegotiateMessage {
    uint32_t flags = 0;
};

struct ChallengeMessage {
    uint32_t flags = 0;
    std::u16string targetName;
    uint8_t serverChallenge[8] = {0};
    std::string targetInfo; // raw AV pairs
};

struct AuthenticateMessage {
    uint32_t flags = 0;
    std::string lmResponse;
    std::string ntResponse;
    std::u16string domain;
    std::u16string user;
    std::u16string workstation;
};

std::string Encode(NegotiateMessage const& m);
std::string Encode(ChallengeMessage const& m);
std::string Encode(AuthenticateMessage const& m);

std::optional<NegotiateMessage> ParseNegotiate(std::string const& bytes);
std::optional<ChallengeMessage> ParseChallenge(std::string const& bytes);
std::optional<AuthenticateMessage> ParseAuthenticate(std::string const& bytes);

// AV pairs: build, and check that a list is well formed (ends with MsvAvEOL, all in bounds).
std::string AvPair(uint16_t id, std::string const& value);
bool AvPairsWellFormed(std::string const& pairs);

} // namespace ntlm
