// A program that only links the shared library, as an application does: no test support, no
// set-up call. It prints what the library tells any process of the machine about itself.
#include <orvlib/OrvSysInfo.h>

#include <cstdio>

int main() {
    OrvSysInfo::loadInfo();
    std::printf("user=%s\n", static_cast<char const*>(OrvSysInfo::getUserName().getValueString()));
    std::printf("computer=%s\n",
                static_cast<char const*>(OrvSysInfo::getComputerName().getValueString()));
    std::printf("domain=%s\n", static_cast<char const*>(OrvSysInfo::getDomainDNSName()));
    return OrvSysInfo::getLoadStatus().isError() ? 1 : 0;
}
