/*
 * Sets up the machine's domain account over a directory connection. It derives the account's
 * names, looks the account up by sAMAccountName, then either adds a computer object or, after
 * checks, modifies the existing one with a new password, DNS name and SPNs. It then reads back the
 * key version number, removing an account it added if that read fails. Helpers derive a default
 * name from the host name, check names, and make random passwords whose copies in requests are
 * zeroed after use.
 */
#include "platform/wiring/computer_account.h"

#include "platform/ads/dnutil.h"
#include "platform/security/crypto.h"
#include "platform/win/ascii.h"
#include "platform/win/random.h"

#include <algorithm>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace wiring {

namespace {

constexpr size_t kMaxComputerName = 15;
constexpr size_t kPasswordLength = 64;
// This is the decimal form of kUacWorkstationTrust (0x1000), the userAccountControl a new account
// gets.
constexpr char kWorkstationTrustAccount[] = "4096";
// userAccountControl bits that tell whose account it is.
constexpr uint32_t kUacWorkstationTrust = 0x1000;
constexpr uint32_t kUacServerTrust = 0x2000;        // a domain controller
constexpr uint32_t kUacPartialSecrets = 0x04000000; // a read-only domain controller
// RC4, AES128 and AES256: without it the KDC would encrypt the machine's tickets with RC4 only.
constexpr char kSupportedEncryptionTypes[] = "28";

// The character classes a password draws from; every password gets at least one of each.
constexpr std::string_view kClasses[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                                         "0123456789", "!#%()*+,-./:;<=>?@[]^_{|}~"};

// A uniform index below `n`.
size_t RandomBelow(size_t n) {
    // Rejection sampling: limit is the largest multiple of n not above UINT32_MAX, so every
    // remainder is equally likely. For n = 10, UINT32_MAX % 10 = 5 and limit = 4294967290, and
    // draws from there up are retried. n must be nonzero and fit in 32 bits.
    uint32_t const limit = UINT32_MAX - UINT32_MAX % uint32_t(n);
    for (;;) {
        uint32_t v = GetRandomNumbers();
        if (v < limit) return v % n;
    }
}

std::string First(dirsvc::Entry const& e, char const* name) {
    dirsvc::Attribute const* a = e.find(name);
    return a && !a->values.empty() ? a->values.front() : std::string();
}

// unicodePwd takes the password in double quotes, UTF-16LE.
std::string PasswordValue(std::string const& password) {
    // Each byte becomes one UTF-16 code unit, which fits the ASCII passwords NewMachinePassword
    // makes. The temporary is zeroed through a volatile pointer so the stores are kept. The
    // returned value is left for the caller to wipe.
    std::u16string quoted = u"\"" + std::u16string(password.begin(), password.end()) + u"\"";
    std::string value = ntlm::Utf16Le(quoted);
    volatile char16_t* p = quoted.data();
    for (size_t i = 0; i < quoted.size(); ++i)
        p[i] = 0;
    return value;
}

// The password value of a request, wiped when the request is done with on every path.
class WipedOnExit {
public:
    // Holds a reference, so it must be declared after the request it wipes. Destroyed first, it
    // zeroes the values while the request still owns them. The request's lists must not grow
    // meanwhile, or the reference would dangle.
    explicit WipedOnExit(std::vector<std::string>& values) : m_values(values) {}
    ~WipedOnExit() {
        for (std::string& v : m_values) {
            volatile char* p = v.data();
            for (size_t i = 0; i < v.size(); ++i)
                p[i] = 0;
        }
    }
    WipedOnExit(WipedOnExit const&) = delete;
    WipedOnExit& operator=(WipedOnExit const&) = delete;

private:
    std::vector<std::string>& m_values;
};

// Why an existing account of the name may not be taken over; empty when it may.
std::string RefusalToTakeOver(dirsvc::Entry const& e, std::string const& sam, bool reuse) {
    // The object must list computer among its objectClass values, compared without case.
    bool computer = false;
    if (dirsvc::Attribute const* classes = e.find("objectClass"))
        for (std::string const& v : classes->values)
            computer = computer || AsciiIEquals(v, "computer");
    if (!computer) return sam + " is taken by " + e.dn + ", not a computer";
    // An integer that the directory may render signed.
    std::string text = First(e, "userAccountControl");
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // The text is parsed as signed and cast, so a negative rendering keeps its bits: "-2147479552"
    // becomes 0x80001000, which has the workstation bit. Empty or non-numeric text gives 0 and is
    // refused as not a workstation account.
    uint32_t uac = !text.empty() && *end == '\0' ? static_cast<uint32_t>(value) : 0;
    // This is checked before the workstation bit, so a domain controller's account is refused even
    // with that bit set.
    if (uac & (kUacServerTrust | kUacPartialSecrets))
        return sam + " (" + e.dn + ") is a domain controller's account";
    if (!(uac & kUacWorkstationTrust)) return sam + " (" + e.dn + ") is not a workstation account";
    if (!reuse) return sam + " exists already (" + e.dn + "); reusing it must be asked for";
    return {};
}

struct Names {
    std::string sam, fqdn;
    std::vector<std::string> spns;
};

// For "ws01" in "Corp.Example.com", sam is WS01$ and fqdn is ws01.corp.example.com. The SPNs are
// HOST/WS01 and HOST/ws01.corp.example.com, and the same two under RestrictedKrbHost.
Names NamesOf(std::string const& name, std::string const& domainDns) {
    Names n;
    std::string upper = AsciiUpperCopy(name);
    n.sam = upper + "$";
    n.fqdn = AsciiLowerCopy(name) + "." + AsciiLowerCopy(domainDns);
    n.spns = {"HOST/" + upper, "HOST/" + n.fqdn, "RestrictedKrbHost/" + upper,
              "RestrictedKrbHost/" + n.fqdn};
    return n;
}

dirsvc::Result ReadKvno(dirsvc::Connection& c, std::string const& dn, unsigned& kvno) {
    dirsvc::SearchRequest read;
    read.base = dn;
    read.scope = dirsvc::Scope::Base;
    read.attributes = {"msDS-KeyVersionNumber"};
    dirsvc::SearchResult out;
    dirsvc::Result r = c.search(read, out);
    if (!r.ok()) return r;
    std::string value = out.entries.empty() ? "" : First(out.entries[0], "msDS-KeyVersionNumber");
    // Only digits are accepted, at most nine, so std::stoul cannot throw and the value fits an
    // unsigned. An empty search result is reported like a missing value.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
        value.size() > 9)
        return dirsvc::Result::error(dirsvc::LdapNoSuchAttribute,
                                     "the computer account has no key version number");
    kvno = unsigned(std::stoul(value));
    return r;
}

} // namespace

std::string DefaultComputerName() {
    char host[256] = {};
    // The buffer is zeroed and one byte held back, so the name stays terminated even if it was
    // cut.
    gethostname(host, sizeof host - 1);
    std::string name = host;
    name = name.substr(0, name.find('.'));
    // Container and cloud host names carry underscores and long suffixes: the usable part,
    // without the hyphens a cut would leave at its ends.
    std::replace(name.begin(), name.end(), '_', '-');
    name = name.substr(0, kMaxComputerName);
    size_t first = name.find_first_not_of('-'), last = name.find_last_not_of('-');
    // An all-hyphen name becomes empty. Example: ci_runner_pool_7 becomes ci-runner-pool-7, is cut
    // to ci-runner-pool-, loses the trailing hyphen, and comes back as CI-RUNNER-POOL.
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    return AsciiUpperCopy(name);
}

bool IsComputerName(std::string const& name) {
    if (name.empty() || name.size() > kMaxComputerName || name.front() == '-' || name.back() == '-')
        return false;
    bool letter = false;
    for (char c : name) {
        bool digit = c >= '0' && c <= '9';
        bool alpha = AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z';
        if (!digit && !alpha && c != '-') return false;
        // Any non-digit, hyphens included, sets the flag, so only an all-digit name fails here.
        letter = letter || !digit;
    }
    return letter;
}

std::string NewMachinePassword(std::string const& computerName) {
    std::string all;
    for (std::string_view c : kClasses)
        all += c;
    std::string const name = AsciiLowerCopy(computerName);
    for (;;) {
        std::string password;
        for (std::string_view c : kClasses)
            password += c[RandomBelow(c.size())];
        while (password.size() < kPasswordLength)
            password += all[RandomBelow(all.size())];
        // Fisher-Yates, so the classes' first characters are not always in front.
        for (size_t i = password.size() - 1; i > 0; --i)
            std::swap(password[i], password[RandomBelow(i + 1)]);
        // The complexity rule looks for names of three characters or more.
        if (name.size() < 3 || AsciiLowerCopy(password).find(name) == std::string::npos)
            return password;
    }
}

dirsvc::Result SetUpComputerAccount(dirsvc::Connection& c, std::string const& domainDn,
                                    std::string const& domainDns, std::string const& name,
                                    std::string const& password, bool reuseExisting,
                                    ComputerAccount& out) {
    // Reset first, so on any early failure created is false and RemoveCreatedAccount does nothing.
    out = {};
    Names n = NamesOf(name, domainDns);
    dirsvc::SearchRequest find;
    find.base = domainDn;
    // The account name is escaped before it goes into the search filter.
    find.filter = "(sAMAccountName=" + ads::EscapeFilterValue(n.sam) + ")";
    find.attributes = {"objectClass", "userAccountControl"};
    dirsvc::SearchResult found;
    dirsvc::Result r = c.search(find, found);
    if (!r.ok()) return r;
    if (found.entries.empty()) {
        dirsvc::AddRequest add;
        add.dn = "CN=" + AsciiUpperCopy(name) + ",CN=Computers," + domainDn;
        add.attributes = {{"objectClass", {"computer"}},
                          {"sAMAccountName", {n.sam}},
                          {"userAccountControl", {kWorkstationTrustAccount}},
                          {"dNSHostName", {n.fqdn}},
                          {"servicePrincipalName", n.spns},
                          {"msDS-SupportedEncryptionTypes", {kSupportedEncryptionTypes}},
                          {"unicodePwd", {PasswordValue(password)}}};
        // unicodePwd is the last attribute, so back() names its values. wiped is destroyed at the
        // end of this branch, before ReadKvno.
        WipedOnExit wiped(add.attributes.back().values);
        if (!(r = c.add(add)).ok()) return r;
        out.dn = add.dn;
        out.created = true;
    } else {
        dirsvc::Entry const& e = found.entries.front();
        if (std::string why = RefusalToTakeOver(e, n.sam, reuseExisting); !why.empty())
            return dirsvc::Result::error(dirsvc::LdapEntryAlreadyExists, why);
        // A second join of the machine: a new password, and the names a client needs.
        dirsvc::ModifyRequest mod;
        mod.dn = e.dn;
        mod.permissive = true; // SPNs already there are no error
        mod.mods = {
            {dirsvc::ModOp::Replace, "unicodePwd", {PasswordValue(password)}},
            {dirsvc::ModOp::Replace, "dNSHostName", {n.fqdn}},
            {dirsvc::ModOp::Add, "servicePrincipalName", n.spns},
            {dirsvc::ModOp::Replace, "msDS-SupportedEncryptionTypes", {kSupportedEncryptionTypes}}};
        // unicodePwd is the first modification, so front() names its values.
        WipedOnExit wiped(mod.mods.front().values);
        if (!(r = c.modify(mod)).ok()) return r;
        out.dn = e.dn;
    }
    r = ReadKvno(c, out.dn, out.kvno);
    // The removal's own result is not checked; r still carries the read's error.
    if (!r.ok()) RemoveCreatedAccount(c, out);
    return r;
}

void RemoveCreatedAccount(dirsvc::Connection& c, ComputerAccount const& account) {
    // Both conditions hold only after a successful add, which sets created and the DN together.
    if (account.created && !account.dn.empty()) c.remove({account.dn});
}

} // namespace wiring
