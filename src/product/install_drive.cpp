// The product's install drive, from the local registry.
#include <orvlib/OrvTesk.h>

#include "runtime/log.h"
#include "runtime/registry_key.h"

OrvString OrvTesk::getTESKDrive() {
    LogInfo("getTESKDrive", "Entering");
    OrvString drive;
    RegistryKey key;
    if (key.open(HKEY_LOCAL_MACHINE, "Software\\Velcor Systems, Inc.\\TESK\\SystemSettings",
                 0x20019)) {
        DWORD installType = 0;
        // A missing InstallType counts as 0. Type 0 reads "Last Install Drive", and any nonzero
        // type reads "InstallDrive".
        if (!key.getDword("InstallType", installType)) installType = 0;
        std::string value;
        if (key.getString(installType != 0 ? "InstallDrive" : "Last Install Drive", value))
            drive = value.c_str();
        key.close();
    }
    LogInfo("getTESKDrive", "Exiting");
    // Empty when the key cannot be opened or the chosen value is absent.
    return drive;
}
