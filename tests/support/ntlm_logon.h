#pragma once
// The logon a client's NTLMv2 response hands to the account's directory: the response for
// `password` to a fixed server challenge, as the accepting side passes it on.
#include "platform/dirsvc/ntlm_logon.h"
#include "platform/security/crypto.h"

#include <string>

inline ntlm::LogonRequest NtlmV2Logon(std::u16string const& domain, std::u16string const& user,
                                      std::u16string const& password) {
    ntlm::LogonRequest rq;
    rq.domain = domain;
    rq.user = user;
    for (int i = 0; i < 8; ++i)
        rq.serverChallenge[i] = uint8_t(i + 1);
    std::string blob(28, '\x01');
    auto key = ntlm::NtowfV2(ntlm::NtHash(password), user, domain);
    std::string data(reinterpret_cast<char const*>(rq.serverChallenge), 8);
    data += blob;
    auto proof =
        ntlm::HmacMd5(std::string_view(reinterpret_cast<char const*>(key.data()), 16), data);
    rq.ntResponse = std::string(proof.begin(), proof.end()) + blob;
    return rq;
}
