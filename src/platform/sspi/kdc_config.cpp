#include "platform/sspi/kdc_config.h"

#include "platform/machine/state_dir.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace krb {

namespace {

Mutex g_lock;
KdcSource g_source GUARDED_BY(g_lock);

bool IsDnsName(std::string const& name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-')
        return false;
    return AsciiLowerCopy(name).find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") ==
           std::string::npos;
}

// "host" or "host:port", where host is a DNS name or an IPv4 address.
bool IsKdcAddress(std::string const& kdc) {
    size_t colon = kdc.find(':');
    if (colon == std::string::npos) return IsDnsName(kdc);
    std::string port = kdc.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long n = std::strtoul(port.c_str(), nullptr, 10);
    return n >= 1 && n <= 65535 && IsDnsName(kdc.substr(0, colon));
}

std::string ReadAll(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces `path` whole: written beside it and renamed into place, so a reader never sees
// half a file.
bool Replace(std::string const& path, std::string const& text) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}

} // namespace

KdcSource SetKdcSource(KdcSource source) {
    MutexGuard g(g_lock);
    std::swap(g_source, source);
    return source;
}

std::string KdcConfigText(std::string const& domainDns, std::vector<std::string> const& kdcs) {
    if (!IsDnsName(domainDns) || kdcs.empty()) return {};
    std::string realm = AsciiUpperCopy(domainDns);
    std::string text = "# The KDCs of " + realm +
                       " as this machine's join finds them; rebuilt by orvlib, do not edit.\n"
                       "[realms]\n\t" +
                       realm + " = {\n";
    for (std::string const& kdc : kdcs) {
        if (!IsKdcAddress(kdc)) return {};
        text += "\t\tkdc = " + kdc + "\n";
    }
    return text + "\t}\n";
}

std::string KdcConfigFor(std::string const& domainDns) {
    KdcSource source;
    {
        MutexGuard g(g_lock);
        source = g_source;
    }
    if (!source) return {};
    // Asked without the lock: the source may go to the network.
    std::string text = KdcConfigText(domainDns, source(domainDns));
    std::string state;
    if (text.empty() || GetStateDirectory(state) != 0) return {};
    std::string path = state + "/krb5." + AsciiUpperCopy(domainDns) + ".conf";
    if (ReadAll(path) != text && !Replace(path, text)) return {};
    return path;
}

} // namespace krb
