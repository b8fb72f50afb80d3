#include "platform/embedded/dsa.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/ops.h"
#include "platform/sspi/account_source.h"

#include <mutex>

namespace embedded {

namespace {

std::string utf8(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::vector<uint8_t> bytes(std::string const& s) {
    return {s.begin(), s.end()};
}

} // namespace

// The domain controller's side of an NTLM pass-through logon: the NT hash never leaves.
ntlm::LogonStatus Dsa::validateNtlmLogon(ntlm::LogonRequest const& request,
                                         ntlm::LogonResult& out) {
    std::shared_lock lock(mutex_);
    Store const& st = store_;
    std::string domainName = utf8(request.domain);
    int d = domainName.empty() ? st.world.domainByDns(st.world.joinedDomain)
                               : st.world.domainByNetbios(domainName);
    if (d < 0) d = st.world.domainByDns(domainName);
    if (d < 0) return ntlm::LogonStatus::NoSuchUser;
    Object const* o = st.bySam(d, utf8(request.user));
    if (!o || !o->isA("user")) return ntlm::LogonStatus::NoSuchUser;
    auto hash = o->first("#ntHash");
    if (!hash || hash->size() != 16) return ntlm::LogonStatus::WrongPassword;
    uint8_t nt[16];
    std::copy(hash->begin(), hash->end(), nt);
    bool right = ntlm::CheckNtlmV2Response(nt, request);
    std::fill(std::begin(nt), std::end(nt), uint8_t(0));
    if (!right) return ntlm::LogonStatus::WrongPassword;
    auto uac = uint32_t(o->integer("userAccountControl"));
    if (uac & kUacDisabled) return ntlm::LogonStatus::AccountDisabled;
    if (o->integer("lockoutTime", 0) != 0) return ntlm::LogonStatus::AccountLocked;
    int64_t expires = o->integer("accountExpires", 0);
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
