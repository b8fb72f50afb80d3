#pragma once
// Where the accepting side of a handshake learns what the account's directory holds: the NT
// hash to check a response against, and the SIDs for the token. The directory the machine is
// joined to registers one; the password itself never reaches the accepting side.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ntlm {

struct AccountRecord {
    std::array<uint8_t, 16> ntHash{};
    std::vector<uint8_t> userSid;                // binary SID
    std::vector<std::vector<uint8_t>> groupSids; // binary SIDs
    bool disabled = false;
    bool locked = false;
};

enum class LookupResult { Found, NoSuchUser, NoSuchDomain, Unavailable };

class AccountSource {
public:
    virtual ~AccountSource() = default;
    // `domain` is what the client sent: a NetBIOS or DNS name, possibly empty.
    virtual LookupResult lookup(std::u16string const& domain, std::u16string const& user,
                                AccountRecord& out) = 0;
};

// The process-wide source; null until one is registered (then every logon is refused).
void SetAccountSource(std::shared_ptr<AccountSource> source);
std::shared_ptr<AccountSource> GetAccountSource();

} // namespace ntlm
