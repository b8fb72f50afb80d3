/*
 * Checks an NTLMv2 logon against the stored NT hash and, on success, fills the result with the
 * user's SID and token group SIDs. validateNtlmLogon runs checkNtlmLogon under the read hold and
 * throws the result away if the hold failed meanwhile.
 */
#include "platform/dirsvc/ntlm_logon.h"
#include "platform/embedded/dsa.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/ops.h"
#include "platform/win/codepage.h"

#include <mutex>

namespace embedded {

namespace {

std::vector<uint8_t> bytes(std::string const& s) {
    return {s.begin(), s.end()};
}

} // namespace

// The domain controller's side of an NTLM pass-through logon: the NT hash never leaves.
ntlm::LogonStatus Dsa::validateNtlmLogon(ntlm::LogonRequest const& request,
                                         ntlm::LogonResult& out) {
    auto lock = readHold();
    if (!lock.ok()) return ntlm::LogonStatus::Unavailable;
    ntlm::LogonStatus status = checkNtlmLogon(request, out);
    // The hold is checked again after the work; a failure reported here clears the result and
    // returns Unavailable.
    if (lock.ok()) return status;
    out = {}; // a group that could not be read would be missing from the token
    return ntlm::LogonStatus::Unavailable;
}

ntlm::LogonStatus Dsa::checkNtlmLogon(ntlm::LogonRequest const& request, ntlm::LogonResult& out) {
    Store const& st = store_;
    std::string domainName = WideToAnsi(request.domain);
    // With no domain name the joined domain is used. Otherwise the name is tried as NetBIOS, then
    // as DNS.
    int d = domainName.empty() ? st.world.domainByDns(st.world.joinedDomain)
                               : st.world.domainByNetbios(domainName);
    if (d < 0) d = st.world.domainByDns(domainName);
    if (d < 0) return ntlm::LogonStatus::NoSuchUser;
    Object const* o = st.bySam(d, WideToAnsi(request.user));
    if (!o || !o->isA("user")) return ntlm::LogonStatus::NoSuchUser;
    auto hash = o->first("#ntHash");
    // A missing or malformed hash reports a wrong password, not an unknown user.
    if (!hash || hash->size() != 16) return ntlm::LogonStatus::WrongPassword;
    uint8_t nt[16];
    std::copy(hash->begin(), hash->end(), nt);
    bool right = ntlm::CheckNtlmV2Response(nt, request);
    // The stack copy of the hash is zeroed before the result is acted on.
    std::fill(std::begin(nt), std::end(nt), uint8_t(0));
    if (!right) return ntlm::LogonStatus::WrongPassword;
    auto uac = uint32_t(o->integer("userAccountControl"));
    // Account state is checked only after the password proves right.
    if (uac & kUacDisabled) return ntlm::LogonStatus::AccountDisabled;
    if (o->integer("lockoutTime", 0) != 0) return ntlm::LogonStatus::AccountLocked;
    int64_t expires = o->integer("accountExpires", 0);
    // An accountExpires of 0 or INT64_MAX means never; a past expiry is reported as disabled.
    if (expires != 0 && expires != INT64_MAX && expires < now())
        return ntlm::LogonStatus::AccountDisabled;
    auto sid = o->first("objectSid");
    out.userSid = sid ? bytes(*sid) : std::vector<uint8_t>{};
    out.groupSids.clear();
    for (auto const& g : ops::tokenSids(st, o->id, d))
        if (!sid || g != *sid) out.groupSids.push_back(bytes(g));
    return ntlm::LogonStatus::Success;
}

} // namespace embedded
