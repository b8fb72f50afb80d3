/*
 * Recomputes the NTLMv2 proof as HMAC-MD5, keyed by NtowfV2 of the NT hash, user and domain, over
 * the server challenge followed by the client's blob. It then compares that proof with the
 * response's first 16 bytes in constant time.
 */
#include "platform/dirsvc/ntlm_logon.h"

#include "platform/security/crypto.h"

#include <algorithm>

namespace ntlm {

bool CheckNtlmV2Response(uint8_t const (&ntHash)[16], LogonRequest const& request) {
    // Shorter responses cannot hold the 16-byte proof plus a 28-byte blob.
    if (request.ntResponse.size() < 16 + 28) return false;
    Digest16 hash;
    std::copy(std::begin(ntHash), std::end(ntHash), hash.begin());
    Digest16 key = NtowfV2(hash, request.user, request.domain);
    std::string data(reinterpret_cast<char const*>(request.serverChallenge), 8);
    data += request.ntResponse.substr(16);
    Digest16 expected =
        HmacMd5(std::string_view(reinterpret_cast<char const*>(key.data()), key.size()), data);
    return ConstantTimeEqual(expected.data(),
                             reinterpret_cast<uint8_t const*>(request.ntResponse.data()), 16);
}

} // namespace ntlm
