/*
 * Checks a bind against the embedded store and records the bound account in the session. bind runs
 * checkBind under the read hold and then checks the hold again. If the hold failed meanwhile, the
 * account is cleared and the hold's failure is returned. checkBind resolves the name through
 * findAccount and reports each refusal with its AD "data" code.
 */
#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/ops.h"
#include "platform/embedded/password.h"

#include <mutex>

namespace embedded {

using dirsvc::Result;

namespace {

// Every refused bind uses this, with only the data code changing.
Result refused(char const* data) {
    return Result::error(dirsvc::LdapInvalidCredentials,
                         std::string("80090308: LdapErr: DSID-0C09050F, comment: "
                                     "AcceptSecurityContext error, data ") +
                             data + ", v4563");
}

// DN, user@domain, DOMAIN\account, or an account of the controller's domain.
Object const* findAccount(Store const& st, int domain, std::string const& name) {
    // Any '=' makes the name a DN.
    if (name.find('=') != std::string::npos) return st.byDn(name);
    if (auto at = name.rfind('@'); at != std::string::npos) {
        if (Object const* o = st.byUpn(name)) return o;
        int d = st.world.domainByDns(name.substr(at + 1));
        return d >= 0 ? st.bySam(d, name.substr(0, at)) : nullptr;
    }
    if (auto slash = name.find('\\'); slash != std::string::npos) {
        int d = st.world.domainByNetbios(name.substr(0, slash));
        return d >= 0 ? st.bySam(d, name.substr(slash + 1)) : nullptr;
    }
    // A bare name resolves in the session's own domain, so "erik" finds a different account on
    // each domain's controller.
    return st.bySam(domain, name);
}

} // namespace

Result Dsa::bind(Session& session, dirsvc::Credentials const& who) {
    auto lock = readHold();
    if (!lock.ok()) return lock.failure();
    Result r = checkBind(session, who);
    if (lock.ok()) return r;
    session.account = 0; // an account that could not be read is no proof
    return lock.failure();
}

Result Dsa::checkBind(Session& session, dirsvc::Credentials const& who) {
    Store const& st = store_;
    // Cleared first so that every refusal leaves the session unbound.
    session.account = 0;
    if (who.kind == dirsvc::Credentials::Kind::ProcessIdentity) {
        // the machine store has already proven this identity; it has no password here
        Object const* o = st.world.processIdentity.empty()
                              ? nullptr
                              : findAccount(st, session.domain, st.world.processIdentity);
        if (!o) return refused("52e");
        session.account = o->id;
        return Result::success();
    }
    // Empty user and empty password make an anonymous bind with account 0.
    if (who.user.empty() && who.password.empty()) return Result::success(); // anonymous
    Object const* o = findAccount(st, session.domain, who.user);
    // an empty password would make an unauthenticated bind look like a login: refused
    if (!o || !o->isA("user") || who.password.empty()) return refused("52e");
    auto hash = o->first("#ntHash");
    if (!hash || !sameHash(*hash, ntHash(who.password))) return refused("52e");
    auto uac = uint32_t(o->integer("userAccountControl"));
    int64_t t = now();
    // Checks run in a fixed order: disabled (533), expired (701), locked (775), never set (773),
    // too old (532).
    if (uac & kUacDisabled) return refused("533");
    int64_t expires = o->integer("accountExpires", 0);
    if (expires != 0 && expires != INT64_MAX && expires < t) return refused("701");
    if (o->integer("lockoutTime", 0) != 0) return refused("775");
    if (!(uac & kUacDontExpirePassword)) {
        int64_t last = o->integer("pwdLastSet", 0);
        if (last == 0) return refused("773");
        // Days times 864000000000 ticks of 100 ns: 42 days gives 36288000000000. A value of 0 sets
        // no age limit.
        int64_t maxAge = options_.maxPasswordAgeDays * 864000000000LL;
        if (maxAge > 0 && t - last > maxAge) return refused("532");
    }
    session.account = o->id;
    return Result::success();
}

} // namespace embedded
