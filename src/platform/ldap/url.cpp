#include "platform/ldap/url.h"

#include <cctype>

namespace ldapdir {

std::string ServerUrl::text() const {
    // A colon can only come from a bracketed IPv6 host, so it is put back in brackets.
    bool v6 = host.find(':') != std::string::npos;
    std::string h = v6 ? "[" + host + "]" : host;
    return std::string(tls ? "ldaps://" : "ldap://") + h + ":" + std::to_string(port);
}

ServerUrl ServerUrl::globalCatalog() const {
    return {tls, host, tls ? 3269 : 3268, address};
}

ServerUrl ServerUrl::plain() const {
    // Keeps a global catalog URL on the global catalog. Example: 3269 gives 3268, and 636 gives
    // 389.
    bool gc = port == 3268 || port == 3269;
    return {false, host, gc ? 3268 : 389, address};
}

std::optional<ServerUrl> ParseServerUrl(std::string const& url) {
    ServerUrl out;
    std::string rest;
    if (url.rfind("ldaps://", 0) == 0) {
        out.tls = true;
        rest = url.substr(8);
    } else if (url.rfind("ldap://", 0) == 0) {
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    // At most one trailing slash is dropped.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string port;
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos) return std::nullopt;
        out.host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else {
        size_t colon = rest.find(':');
        out.host = rest.substr(0, colon);
        // "host:" leaves the port empty, so the scheme's default applies.
        if (colon != std::string::npos) port = rest.substr(colon + 1);
    }
    if (out.host.empty()) return std::nullopt;
    for (char c : out.host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':')
            return std::nullopt;
    out.port = out.tls ? 636 : 389;
    if (!port.empty()) {
        // At most five digits, so stoi never overflows an int. 99999 is then refused by the range
        // check.
        if (port.size() > 5) return std::nullopt;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        out.port = std::stoi(port);
        if (out.port < 1 || out.port > 65535) return std::nullopt;
    }
    return out;
}

} // namespace ldapdir
