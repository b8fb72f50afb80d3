#pragma once
// The WinNT paths of the local machine's groups and of the members given to them.
#include <orvlib/OrvString.h>
#include <orvlib/OrvSysInfo.h>

// "WinNT://" + computer name + "/" + group.
inline OrvString LocalGroupPath(OrvString const& group) {
    OrvString path("WinNT://");
    path += OrvSysInfo::getComputerName().getKeyString();
    path += "/";
    path += group;
    return path;
}

// "WinNT://" + member, the member given as DOMAIN/account or a local account name.
inline OrvString LocalMemberPath(OrvString const& member) {
    OrvString path("WinNT://");
    path += member;
    return path;
}
