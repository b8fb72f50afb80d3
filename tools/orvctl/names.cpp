#include "names.h"

#include "report.h"

#include <cctype>
#include <vector>

namespace {

// 36 hex digits and dashes, with or without braces, or 32 hex digits.
bool IsGuid(std::string s) {
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36 && s.size() != 32) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = s.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

bool IsDn(std::string const& s) {
    std::string upper;
    for (char c : s)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("DC=") != std::string::npos;
}

} // namespace

OrvStatus Resolve(std::string const& name, OrvString& dn) {
    if (IsDn(name)) {
        dn = OrvString(name.c_str());
        return OrvStatus();
    }
    if (IsGuid(name)) {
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
    // DOMAIN/account as well; a "/" in a principal name belongs to it.
    if (slash == std::string::npos && name.find('@') == std::string::npos) slash = name.find('/');
    if (slash != std::string::npos) {
        OrvString domain(name.substr(0, slash).c_str());
        if (!domain.contains(u'.')) {
            // A short name no domain answers to names no account: it is not the current
            // domain's (an empty domain would mean that one).
            OrvString netBios = domain;
            domain = OrvMan::convertNetBiosDN(netBios);
            if (domain.length() == 0) {
                OrvStatus status = OrvMan::verifyDomain(netBios, domain);
                if (status.isError()) return status;
            }
        }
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

std::string SidText(OrvString const& extended) {
    std::string hex = Text(extended);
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
