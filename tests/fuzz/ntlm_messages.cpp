// Fuzzes the NTLM message parsers: malformed tokens must be refused, never over-read.
#include "platform/sspi/ntlm_messages.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string bytes(reinterpret_cast<char const*>(data), size);
    ntlm::ParseNegotiate(bytes);
    if (auto c = ntlm::ParseChallenge(bytes)) {
        // What parses encodes and parses back to the same fields.
        auto again = ntlm::ParseChallenge(ntlm::Encode(*c));
        if (!again || again->targetInfo != c->targetInfo || again->targetName != c->targetName)
            __builtin_trap();
    }
    if (auto a = ntlm::ParseAuthenticate(bytes)) {
        auto again = ntlm::ParseAuthenticate(ntlm::Encode(*a));
        if (!again || again->ntResponse != a->ntResponse || again->user != a->user)
            __builtin_trap();
    }
    ntlm::AvPairsWellFormed(bytes);
    return 0;
}
