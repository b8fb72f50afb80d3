#include "domains.h"

#include <orvlib/orvlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

char const* text(OrvString const& s) {
    return static_cast<char const*>(s);
}

// Prints the status's error records; true when there were any.
bool failed(OrvStatus const& status, char const* what) {
    if (status.isOK()) return false;
    std::fprintf(stderr, "orvctl: %s failed\n", what);
    for (unsigned i = 0; i < status.entries(); ++i) {
        OrvRecord const& r = status.index(i);
        std::fprintf(stderr, "  %d %s %s %s\n", r.getCode(), text(r.getKeyString()),
                     text(r.getValueString()), text(r.getMsgString()));
    }
    return true;
}

void printDomain(OrvRecord const& r, bool withMode) {
    std::printf("  %-8s %-28s %s", text(OrvMan::convertDnNetBios(r.getValueString())),
                text(r.getKeyString()), text(r.getValueString()));
    if (withMode) std::printf("  (%s mode)", r.getCode() == 1 ? "native" : "mixed");
    std::printf("\n");
}

// 36 hex digits and dashes, with or without braces, or 32 hex digits.
bool isGuid(std::string s) {
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36 && s.size() != 32) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = s.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

bool isDn(std::string const& s) {
    std::string upper;
    for (char c : s)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("DC=") != std::string::npos;
}

// The DN of the object `name` names, by whichever form it is in.
OrvStatus resolve(std::string const& name, OrvString& dn) {
    if (isDn(name)) {
        dn = OrvString(name.c_str());
        return OrvStatus();
    }
    if (isGuid(name)) {
        // The current domain first, then the others the machine knows.
        OrvStatus status = OrvMan::getDN(OrvString(name.c_str()), dn);
        OrvRecordA domains;
        OrvMan::findForestDomains(OrvString(), domains);
        OrvMan::findExternalTrustedDomains(OrvString(), domains);
        for (unsigned i = 0; status.isError() && i < domains.entries(); ++i) {
            OrvStatus other =
                OrvMan::getDnByGuid(OrvString(name.c_str()), dn, domains.index(i).getValueString());
            if (other.isOK()) status = other;
        }
        return status;
    }
    size_t slash = name.find('\\');
    if (slash != std::string::npos) {
        OrvString domain(name.substr(0, slash).c_str());
        if (!domain.contains(u'.')) domain = OrvMan::convertNetBiosDN(domain);
        return OrvMan::getDN(OrvString(name.substr(slash + 1).c_str()), domain, dn);
    }
    size_t at = name.find('@');
    if (at != std::string::npos) {
        // Principal names translate directly; where the translation cannot reach the domain,
        // the name before the "@" is taken as the account name in the principal's domain.
        OrvNameInfo info;
        info.set(OrvString(name.c_str()), 9);
        dn = info.DN;
        if (dn.length() != 0) return OrvStatus();
        OrvString domainDn;
        OrvStatus status = OrvMan::getDomainDNByUser(OrvString(name.c_str()), domainDn);
        if (status.isError()) return status;
        return OrvMan::getDN(OrvString(name.substr(0, at).c_str()), domainDn, dn);
    }
    return OrvMan::getDN(OrvString(name.c_str()), OrvString(), dn);
}

// "<SID=0105...>" (the binary SID in hex) as "S-1-5-...", or empty.
std::string sidText(OrvString const& extended) {
    std::string hex = text(extended);
    if (hex.rfind("<SID=", 0) != 0 || hex.size() < 6) return {};
    hex = hex.substr(5, hex.size() - 6);
    std::vector<unsigned> b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<unsigned>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    if (b.size() < 8 || b.size() != 8 + 4 * size_t(b[1])) return {};
    unsigned long long authority = 0;
    for (int i = 2; i < 8; ++i)
        authority = authority << 8 | b[size_t(i)];
    std::string out = "S-" + std::to_string(b[0]) + "-" + std::to_string(authority);
    for (size_t i = 8; i < b.size(); i += 4)
        out += "-" + std::to_string(b[i] | b[i + 1] << 8 | b[i + 2] << 16 |
                                    static_cast<unsigned long>(b[i + 3]) << 24);
    return out;
}

} // namespace

int DomainsCommand() {
    OrvRecord current;
    if (failed(OrvMan::findCurrentDomain(current), "finding the current domain")) return 1;
    std::printf("Current domain\n");
    printDomain(current, false);

    OrvRecordA forest;
    if (failed(OrvMan::findForestDomains(OrvString(), forest), "listing the forest's domains"))
        return 1;
    std::printf("Forest domains\n");
    for (unsigned i = 0; i < forest.entries(); ++i)
        printDomain(forest.index(i), true);

    OrvRecordA trusts;
    if (failed(OrvMan::findExternalTrustedDomains(OrvString(), trusts),
               "listing the external trusts"))
        return 1;
    std::printf("External trusts\n");
    for (unsigned i = 0; i < trusts.entries(); ++i)
        printDomain(trusts.index(i), false);
    if (trusts.entries() == 0) std::printf("  (none)\n");
    return 0;
}

int FindCommand(char const* name) {
    OrvString dn;
    if (failed(resolve(name, dn), "finding the object")) return 1;
    OrvString guid, sam;
    if (failed(OrvMan::getGuid(dn, guid), "reading the GUID")) return 1;
    OrvStatus samStatus = OrvMan::getSam(dn, sam);
    // The object's own objectSid, read the way a foreign principal's is.
    OrvString sid;
    OrvMan::convertForeignDnSid(dn, sid);
    std::printf("DN      : %s\n", text(dn));
    std::printf("GUID    : %s\n", text(guid));
    std::printf("SID     : %s\n", sid.length() ? sidText(sid).c_str() : "(none)");
    if (samStatus.isOK())
        std::printf("Account : %s\\%s\n", text(OrvMan::convertDnNetBios(dn)), text(sam));
    else
        std::printf("Account : (none)\n");
    return 0;
}
