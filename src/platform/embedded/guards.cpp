#include "platform/embedded/ids.h"
#include "platform/embedded/schema.h"
#include "platform/embedded/writes.h"

#include <algorithm>

namespace embedded::ops {

using dirsvc::Result;

namespace {

// Bits whose holder the domain trusts: a domain controller, a trusting domain, an account
// allowed to delegate. Setting them takes more than the right to create or write an account.
constexpr uint32_t kInterdomainTrust = 0x800, kTrustedForDelegation = 0x80000,
                   kTrustedToAuthForDelegation = 0x1000000, kPartialSecrets = 0x4000000;
constexpr uint32_t kPrivilegedUac = kInterdomainTrust | kUacServerTrust | kTrustedForDelegation |
                                    kTrustedToAuthForDelegation | kPartialSecrets;

} // namespace

Result requireBound(Session const& s) {
    return s.system || s.account ? Result::success() : unauthenticated();
}

Result checkAccountControl(Caller const& c, uint32_t before, uint32_t after) {
    if (c.admin || !(after & ~before & kPrivilegedUac)) return Result::success();
    return accessDenied();
}

Result checkNewPrimaryGroup(Caller const& c, int64_t given, int64_t classDefault) {
    if (c.admin || given == classDefault) return Result::success();
    return unwilling("00000529", "a new account starts in its class's primary group");
}

Result checkDescriptorParts(Caller const& c, SecurityDescriptor const& given, bool ownerGiven,
                            bool saclGiven) {
    if (c.admin) return Result::success();
    if (saclGiven) return accessDenied();
    // groups every token holds own nothing: their owner rights would be everyone's
    bool everyones =
        given.owner == *sidFromString("S-1-1-0") || given.owner == *sidFromString("S-1-5-11");
    if (ownerGiven && !given.owner.empty() &&
        (everyones || std::find(c.sids.begin(), c.sids.end(), given.owner) == c.sids.end()))
        return constraint("0000051B", "nTSecurityDescriptor");
    return Result::success();
}

} // namespace embedded::ops
